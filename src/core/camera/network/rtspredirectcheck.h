#pragma once

#include "networkaddress.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace camloom {

// ffmpeg follows an RTSP redirect wherever it points and answers the new host's question for a password
// with the camera's, and it has no option to refuse. So before ffmpeg is handed the password of an
// rtsp:// camera, the app asks the camera itself what ffmpeg would ask first (OPTIONS, then DESCRIBE, with
// the password only when the camera asks for it) and refuses the camera when it answers with a redirect.
// rtsps:// is left to ffmpeg, as the check cannot read it without its own TLS.
class RtspRedirectCheck
{
public:
    // An rtsp:// address with a password: the ones checked.
    static bool applies(const NetworkAddress &address);

    // Empty when the camera did not send the client elsewhere, or when the check could not tell (no
    // answer, not RTSP): ffmpeg then says what is wrong. Else the reason for the user, the new address
    // with its secrets as ***.
    static QCoro::Task<QString> refusal(NetworkAddress address, std::chrono::milliseconds timeout);

    // The head of an RTSP reply (up to and without its blank line).
    struct Reply
    {
        int status = 0;
        QByteArray location;
        QList<QByteArray> authenticate; // every WWW-Authenticate value
        qsizetype contentLength = 0;
    };
    static std::optional<Reply> parseReply(const QByteArray &head);
    // The Authorization value that answers one of the challenges (digest preferred), or empty when none
    // is understood.
    static QByteArray authorization(const QList<QByteArray> &challenges, const QByteArray &method,
                                    const QByteArray &uri, const QString &user, const QString &password);
};

} // namespace camloom
