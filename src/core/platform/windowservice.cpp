/*
 * Turns the app's window requests into coroutines that await the window manager and pass its reply
 * back. The service can be destroyed while one is suspended, so those that use members after an
 * await test a QPointer taken beforehand. init() lets the manager prepare itself, then waits for
 * the window and hands over showAndFocus() as the callback. Full-screen changes come back
 * separately, through the watcher installed in the constructor.
 */
#include "windowservice.h"

#include "log/loggingservice.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace camloom {

namespace {

const QString Tag = QStringLiteral("WindowService");

QString text(bool flag)
{
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

WindowService::WindowService(LoggingService *logging, WindowManager *manager, QObject *parent)
    : QObject(parent), m_logging(logging), m_manager(manager)
{
    // The manager may hold this callback longer than the service lives; the guarded pointer then
    // makes it do nothing.
    QPointer<WindowService> self(this);
    m_manager->watchFullScreen([self](bool on) {
        if (self)
            Q_EMIT self->fullscreenChanged(on);
    });
}

WindowOptions WindowService::startupOptions()
{
    return WindowOptions();
}

double WindowService::limitOpacity(double opacity)
{
    // NaN would pass any comparison and reach the window as "invisible"; it takes the opaque default.
    if (std::isnan(opacity))
        return MaxOpacity;
    // For example, 0.02 becomes 0.1 and 1.7 becomes 1.0; infinities are limited the same way.
    return std::clamp(opacity, MinOpacity, MaxOpacity);
}

QCoro::Task<WindowReply> WindowService::init()
{
    QPointer<WindowService> self(this);
    WindowReply reply = co_await m_manager->ensureInitialized();
    if (!self || !reply.ok())
        co_return reply;
    // Named first: GCC 12 destroys temporaries built inside a co_await expression twice.
    const WindowOptions options = startupOptions();
    const std::function<void()> whenReady = [self] {
        if (self)
            self->showAndFocus();
    };
    reply = co_await m_manager->waitUntilReadyToShow(options, whenReady);
    if (!self || !reply.ok())
        co_return reply;
    m_logging->info(Tag, QStringLiteral("Window manager initialized"));
    // Set before the signal, so a slot on initialized() already sees isInitialized() as true.
    m_initialized = true;
    Q_EMIT initialized();
    co_return reply;
}

QCoro::Task<> WindowService::showAndFocus()
{
    QPointer<WindowService> self(this);
    const WindowReply shown = co_await m_manager->show();
    if (self && shown.ok())
        co_await m_manager->focus();
}

QCoro::Task<WindowReply> WindowService::isFullscreen()
{
    const WindowReply reply = co_await m_manager->isFullScreen();
    co_return reply;
}

QCoro::Task<WindowReply> WindowService::toggleFullscreen()
{
    QPointer<WindowService> self(this);
    const WindowReply current = co_await m_manager->isFullScreen();
    if (!self || !current.ok())
        co_return current;
    // Based on the state just asked for, so a change made through the window manager's own keys is
    // taken into account.
    const bool next = !current.value;
    const WindowReply set = co_await m_manager->setFullScreen(next);
    if (!self || !set.ok())
        co_return set;
    m_logging->info(Tag, QStringLiteral("Fullscreen: ") + text(next));
    // This reply tells whether the request succeeded; its value isn't the new state, which
    // listeners get from fullscreenChanged().
    co_return set;
}

QCoro::Task<WindowReply> WindowService::setAlwaysOnTop(bool flag)
{
    QPointer<WindowService> self(this);
    const WindowReply reply = co_await m_manager->setAlwaysOnTop(flag);
    if (self && reply.ok())
        m_logging->info(Tag, QStringLiteral("Always on top: ") + text(flag));
    co_return reply;
}

QCoro::Task<WindowReply> WindowService::setOpacity(double opacity)
{
    const double limited = limitOpacity(opacity);
    const WindowReply reply = co_await m_manager->setOpacity(limited);
    co_return reply;
}

} // namespace camloom
