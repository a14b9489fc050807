#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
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
};

} // namespace camloom
