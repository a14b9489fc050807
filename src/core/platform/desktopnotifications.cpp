#include "desktopnotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QVariantMap>

namespace camloom::DesktopNotifications {

QStringList appleScriptArguments(const QString &summary, const QString &body)
{
    return {QStringLiteral("-e"),
            QStringLiteral("on run argv"),
            QStringLiteral("-e"),
            QStringLiteral("display notification (item 2 of argv) with title (item 1 of argv)"),
            QStringLiteral("-e"),
            QStringLiteral("end run"),
            summary,
            body};
}

bool notify(const QString &summary, const QString &body)
{
#if defined(Q_OS_MACOS)
    // Not waited for: a notification that cannot be shown must not hold anything up.
    return QProcess::startDetached(QStringLiteral("/usr/bin/osascript"), appleScriptArguments(summary, body));
#else
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(Service), QStringLiteral("/org/freedesktop/Notifications"),
        QString::fromLatin1(Service), QStringLiteral("Notify"));
    // app name, replaces id, icon, summary, body, actions, hints, timeout (-1: the server's choice)
    call << QStringLiteral("Camloom") << uint(0) << QStringLiteral("camera-web") << summary
         << body.toHtmlEscaped() << QStringList() << QVariantMap() << int(-1);
    // No answer is awaited: a missing service must not hold anything up.
    call.setAutoStartService(false);
    return bus.send(call);
#endif
}

} // namespace camloom::DesktopNotifications
