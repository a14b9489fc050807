#pragma once

#include <QString>
#include <QStringList>

namespace camloom {

// Why a network camera gave no picture, in the words a tile shows: "Cannot reach 192.0.2.7: Connection
// refused", "Wrong user name or password". Made from what ffmpeg said (RTSP) or from the HTTP answer.
// The lines given must already be redacted; the result quotes them at most.
namespace NetworkFailure {

inline const QString WrongCredentials = QStringLiteral("Wrong user name or password");
// A token that is not the share's: mistyped, or from before the link was reset; the way out is a fresh copy.
inline const QString WrongShareToken =
    QStringLiteral("The share link's token is not accepted: copy the link again from the sharing Camloom");

// From ffmpeg's last lines of error output, oldest first; empty when they say nothing.
QString fromFFmpeg(const QStringList &lines, const QString &host);
// From an HTTP exchange: the status (0 when none came) or the socket's error text.
QString fromHttp(int status, const QString &socketError, const QString &host, bool shareLink);
// "Cannot reach <host>: <why>"
QString cannotReach(const QString &host, const QString &why);

} // namespace NetworkFailure

} // namespace camloom
