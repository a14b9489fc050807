#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>

namespace camloom {

class AppContainer;

// Says in the window's snack bar what became of the camera actions a user started: a snapshot saved (its
// path also goes to the clipboard) or not, a recording that failed or was saved, each saved file with a
// "Show in folder" action that opens its folder through the app's URL launcher. The root view makes one;
// it follows the container of this run.
class CameraMessages : public QObject
{
    Q_OBJECT
    QML_ELEMENT

public:
    static constexpr std::chrono::milliseconds SavedTime{6000};
    static constexpr std::chrono::milliseconds FailureTime{8000};
    static inline const QString ShowInFolder = QStringLiteral("Show in folder");

    explicit CameraMessages(QObject *parent = nullptr);

    // "Recording saved (MM:SS): <path>", then when the camera stopped sending (stoppedAfter >= 0) and how
    // many frames the encoder could not take (dropped > 0).
    static inline const QString ChooseFolder = QStringLiteral("Choose folder");

Q_SIGNALS:
    // A failure's "Choose folder": the window opens its folder chooser for the recordings folder.
    void chooseFolderRequested();

public:
    static QString recordingSavedText(const QString &path, qint64 seconds, qint64 stoppedAfter = -1,
                                      qint64 dropped = 0);

private:
    void onSnapshotTaken(const QString &deviceId, const QString &path, const QString &error);
    void onRecordingFailed(const QString &deviceId, const QString &reason);
    void onRecordingSaved(const QString &deviceId, const QString &path, qint64 seconds, qint64 stoppedAfter,
                          qint64 dropped);
    void showSaved(const QString &text, const QString &path);
    // A failure; when the recordings folder is the cause, with a way to choose another.
    void showFailure(const QString &text);
};

} // namespace camloom
