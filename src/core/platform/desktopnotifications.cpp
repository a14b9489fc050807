#include "desktopnotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace camloom::DesktopNotifications {

bool notify(const QString &summary, const QString &body)
{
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
}

} // namespace camloom::DesktopNotifications
