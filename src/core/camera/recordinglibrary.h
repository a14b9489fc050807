#pragma once

#include "camera/archive/recordedfile.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QProcess>

#include <qcoro/qcorotask.h>

namespace camloom {

class CameraNotifier;
class UrlLauncher;

// What the recordings folder holds, for the library: every recording, by camera and day (newest first),
// with its kind, start, length, size and a small picture. The folder is the record: the list is made anew
// from it at every refresh(), so files copied in or deleted by hand show as they are.
class RecordingLibrary : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(QString folder READ folder NOTIFY changed)
    // camera folder name -> the camera's name, for the cameras with continuous files (the export list)
    Q_PROPERTY(QVariantList continuousCameras READ continuousCameras NOTIFY changed)
    Q_PROPERTY(bool exporting READ isExporting NOTIFY exportingChanged)

public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        FileNameRole,
        KindRole,
        CameraRole,
        SectionRole,
        StartRole,
        LengthRole,
        SizeRole,
        ThumbnailRole,
    };

    RecordingLibrary(CameraNotifier *cameras, UrlLauncher *launcher, QObject *parent = nullptr);
    ~RecordingLibrary() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_files.size()); }
    QString folder() const;
    QVariantList continuousCameras() const;
    bool isExporting() const { return m_exporting; }
    const QList<RecordedFile> &files() const { return m_files; }
    // The folder read when there are no cameras to ask (tests, tools).
    void setFolder(const QString &folder) { m_folder = folder; }
    // Where the small pictures are kept (made once per file).
    void setThumbnailFolder(const QString &folder) { m_thumbnails = folder; }

    // Reads the folder again.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE bool play(int row);
    Q_INVOKABLE bool showInFolder(int row);
    // Deletes the file (only ever inside the recordings folder); false when it could not.
    Q_INVOKABLE bool remove(int row);
    // One MP4 of a camera's continuous files from `from` to `to` (local times, "2025-03-04 09:05:07");
    // exported() tells how it went.
    Q_INVOKABLE void exportRange(const QString &cameraFolder, const QString &from, const QString &to);

    // A local time as a person types it: "2025-03-04 09:05:07", with "T" or without seconds too.
    static QDateTime parseTime(const QString &text);
    static QString lengthText(qint64 ms);

Q_SIGNALS:
    void changed();
    // The library sheet is asked for (from the Recordings tab).
    void openRequested();
    void exportingChanged();
    // path: the file written, or "" with the reason in error.
    void exported(const QString &path, const QString &error);

private:
    QString cameraName(const RecordedFile &file) const;
    QString thumbnailPath(const RecordedFile &file) const;
    void makeNextThumbnail();
    QCoro::Task<> runExport(QString cameraFolder, QDateTime from, QDateTime to);

    QPointer<CameraNotifier> m_cameras;
    UrlLauncher *m_launcher;
    QList<RecordedFile> m_files;
    QString m_folder;
    QString m_thumbnails;
    QPointer<QProcess> m_thumbnailer;
    qsizetype m_nextThumbnail = 0;
    bool m_exporting = false;
};

} // namespace camloom
