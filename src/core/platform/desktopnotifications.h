#pragma once

#include <QString>
#include <QStringList>

namespace camloom {

// Desktop notifications: on macOS through the Notification Center (osascript), elsewhere through the
// freedesktop notification service on the session bus (Linux and other free desktops). Where no session bus
// or no notification service runs, nothing happens: the call is sent without waiting for an answer, and an
// unanswered one is simply lost.
namespace DesktopNotifications {

constexpr auto Service = "org.freedesktop.Notifications";

// Some notification services read the body as markup: it is escaped, so a camera's name is shown as it is.
// False when there is nothing to send to.
bool notify(const QString &summary, const QString &body);

// osascript's arguments for a notification on macOS: the script is fixed and the texts follow it as its
// own arguments, so no text of a camera's can change what the script does.
QStringList appleScriptArguments(const QString &summary, const QString &body);

} // namespace DesktopNotifications

} // namespace camloom
