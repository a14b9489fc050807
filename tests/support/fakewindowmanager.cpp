/*
 * Stands in for a window manager in tests: each request is logged as text, may be told to fail,
 * and otherwise changes plain fields that a test can read. Every request goes through failing()
 * first, which writes the log line and fills in the error, and the state changes only when it
 * returns false. Nothing here awaits, so a request has done its work by the time the call returns;
 * only the whenReady callback comes later, from the event loop.
 */
#include "fakewindowmanager.h"

#include <QTimer>

namespace camloom::test {

namespace {

QString text(bool flag)
{
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

bool FakeWindowManager::failing(const QString &request, const QString &line, WindowReply &reply)
{
    // Logged before the failure lookup, so refused requests appear in calls too. The lookup uses
    // the bare request name, so one entry for setOpacity fails it for every value.
    calls.append(line);
    if (!failures.contains(request))
        return false;
    reply = WindowReply::failure(failures.value(request));
    return true;
}

QCoro::Task<WindowReply> FakeWindowManager::ensureInitialized()
{
    WindowReply reply;
    // The result is ignored because there is no state to protect; a failure already sits in the
    // reply.
    failing(QStringLiteral("ensureInitialized"), QStringLiteral("ensureInitialized"), reply);
    co_return reply;
}

QCoro::Task<WindowReply> FakeWindowManager::waitUntilReadyToShow(WindowOptions options,
                                                                 std::function<void()> whenReady)
{
    WindowReply reply;
    const QString line = QStringLiteral("waitUntilReadyToShow %1x%2%3 min %4x%5 %6 \"%7\"")
                             .arg(options.size.width())
                             .arg(options.size.height())
                             .arg(options.centred ? QStringLiteral(" centred") : QString())
                             .arg(options.minimumSize.width())
                             .arg(options.minimumSize.height())
                             .arg(options.background.name(QColor::HexArgb), options.title);
    if (failing(QStringLiteral("waitUntilReadyToShow"), line, reply))
        co_return reply;
    appliedOptions = options;
    // The zero timer runs the callback on a later turn of the event loop, after the caller has its
    // reply. Without a running loop it never fires, and a failed request drops it.
    QTimer::singleShot(0, std::move(whenReady));
    co_return reply;
}

QCoro::Task<WindowReply> FakeWindowManager::show()
{
    WindowReply reply;
    if (!failing(QStringLiteral("show"), QStringLiteral("show"), reply))
        shown = true;
    co_return reply;
}

QCoro::Task<WindowReply> FakeWindowManager::focus()
{
    WindowReply reply;
    if (!failing(QStringLiteral("focus"), QStringLiteral("focus"), reply))
        focused = true;
    co_return reply;
}

QCoro::Task<WindowReply> FakeWindowManager::isFullScreen()
{
    WindowReply reply;
    if (!failing(QStringLiteral("isFullScreen"), QStringLiteral("isFullScreen"), reply))
        reply.value = fullScreen;
    co_return reply;
}

QCoro::Task<WindowReply> FakeWindowManager::setFullScreen(bool on)
{
    WindowReply reply;
    // With ignoreFullScreen set the reply still reports success while the state stays as it was,
    // so a caller can notice only by asking isFullScreen.
    if (!failing(QStringLiteral("setFullScreen"), QStringLiteral("setFullScreen ") + text(on), reply) &&
        !ignoreFullScreen)
        fullScreen = on;
    co_return reply;
}

QCoro::Task<WindowReply> FakeWindowManager::setAlwaysOnTop(bool on)
{
    WindowReply reply;
    if (!failing(QStringLiteral("setAlwaysOnTop"), QStringLiteral("setAlwaysOnTop ") + text(on), reply))
        alwaysOnTop = on;
    co_return reply;
}

QCoro::Task<WindowReply> FakeWindowManager::setOpacity(double value)
{
    WindowReply reply;
    if (!failing(QStringLiteral("setOpacity"), QStringLiteral("setOpacity ") + QString::number(value), reply))
        opacity = value;
    co_return reply;
}

} // namespace camloom::test
