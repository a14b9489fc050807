#pragma once

#include "camera/device/cameradevice.h"

#include <QString>
#include <QStringList>
#include <QUrl>

namespace camloom {

// The address of a network camera, checked before it is kept: an RTSP stream (rtsp://, rtsps://), or a
// Motion-JPEG stream over HTTP (http://, https://), which includes another Camloom's share. A share link
// as Camloom shows it (http://host:port/?token=...) opens a page, not a picture: it is turned into the
// address of its stream (/stream?token=...).
//
// The user name and password of an address and a share's token are secrets. They are never shown or
// logged: display() and redact() put *** in their place. Nothing here puts them on a command line.
class NetworkAddress
{
public:
    static constexpr qsizetype MaxLength = 2048;

    // The address a user typed, checked; error() says what is wrong when it is not valid.
    static NetworkAddress parse(const QString &text);

    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    CameraDevice::Source source() const { return m_source; }
    bool isShareLink() const { return m_shareLink; }
    // The whole address, secrets included: for the reader of the stream only.
    const QUrl &url() const { return m_url; }
    QString text() const { return m_url.toString(QUrl::FullyEncoded); }
    // The address with its secrets as ***: user:***@host, token=***.
    QString display() const;
    QString host() const { return m_url.host(); }
    // The password and token as they may appear in text (as typed and percent-encoded); empty ones left out.
    QStringList secrets() const;
    // "Network (RTSP)", "Network (HTTP MJPEG)", "Network (Camloom share)": the subtitle in the camera list.
    QString subtitle() const;

    static QString subtitleFor(CameraDevice::Source source, bool shareLink);
    // Text with the secrets of any URL in it (user:password@, token=) and each of the given secrets as
    // ***. Every line a network source logs, shows or passes on goes through this.
    static QString redact(QString text, const QStringList &secrets = {});

private:
    QString m_error;
    QUrl m_url;
    CameraDevice::Source m_source = CameraDevice::Source::Local;
    bool m_shareLink = false;
};

} // namespace camloom
