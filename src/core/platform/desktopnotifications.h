#pragma once

#include <QString>

namespace camloom {

// Desktop notifications through the freedesktop notification service on the session bus (Linux and
// other free desktops). Where no session bus or no notification service runs, nothing happens: the call
// is sent without waiting for an answer, and an unanswered one is simply lost.
namespace DesktopNotifications {

constexpr auto Service = "org.freedesktop.Notifications";

// Some notification services read the body as markup: it is escaped, so a camera's name is shown as it is.
// False when there is no session bus to send to.
bool notify(const QString &summary, const QString &body);

} // namespace DesktopNotifications

} // namespace camloom
