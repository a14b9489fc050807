#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QUrl>
#include <QVariant>

namespace camloom {

// Small pieces of text formatting and platform access for the views, kept in C++ where tests can pin them.
class ViewHelpers : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // "MM:SS" below an hour, else "H:MM:SS"; "00:00" when there is no duration yet.
    Q_INVOKABLE static QString formatDuration(const QVariant &seconds);
    Q_INVOKABLE static void copyToClipboard(const QString &text);
    Q_INVOKABLE static QString clipboardText();
    // How to get the ffmpeg program on this system, in one or two sentences.
    Q_INVOKABLE static QString ffmpegInstallHint();
    // Whether the item is a button of Qt Quick Controls (it can be pressed with Space).
    Q_INVOKABLE static bool isButton(const QObject *item);
    // Presses the button as Space would: clicked, and toggled when it is checkable. False for anything else.
    Q_INVOKABLE static bool activate(QObject *item);
    // This build's version ("4.0.2").
    Q_INVOKABLE static QString version() { return QStringLiteral(CAMLOOM_VERSION); }
    Q_INVOKABLE static QUrl fileUrl(const QString &path) { return QUrl::fromLocalFile(path); }
};

} // namespace camloom
