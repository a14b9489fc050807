/*
 * Runs a capture's two single-shot waits on timers owned by the caller's context. The watchdog is
 * one timer, restarted until unwatch drops it; each retry gets a new timer, and m_retry tells
 * which one still counts.
 */
#include "livecapture.h"

namespace camloom {

void LiveCapture::watch(QObject *context, std::chrono::milliseconds timeout, std::function<void()> onStall)
{
    // Only the first call after unwatch connects onStall; a later one restarts the timer and
    // ignores its own callback.
    if (!m_watchdog) {
        m_watchdog = new QTimer(context);
        m_watchdog->setSingleShot(true);
        QObject::connect(m_watchdog, &QTimer::timeout, context, std::move(onStall));
    }
    m_watchdog->start(timeout);
}

void LiveCapture::rewatch(std::chrono::milliseconds timeout)
{
    if (m_watchdog)
        m_watchdog->start(timeout);
}

std::chrono::milliseconds LiveCapture::watchTimeout() const
{
    return m_watchdog ? m_watchdog->intervalAsDuration() : std::chrono::milliseconds(0);
}

void LiveCapture::pauseWatch()
{
    if (m_watchdog)
        m_watchdog->stop();
}

void LiveCapture::unwatch()
{
    if (m_watchdog) {
        m_watchdog->stop();
        m_watchdog->deleteLater();
    }
    m_watchdog = nullptr;
}

void LiveCapture::retryAfter(QObject *context, std::chrono::milliseconds wait, std::function<void()> onRetry)
{
    cancelRetry();
    auto *timer = new QTimer(context);
    timer->setSingleShot(true);
    m_retry = timer;
    QObject::connect(timer, &QTimer::timeout, context, [this, timer, onRetry = std::move(onRetry)] {
        timer->deleteLater();
        // A cancelled or replaced wait does nothing, even when its timeout was already on its way.
        if (m_retry == timer)
            onRetry();
    });
    timer->start(wait);
}

bool LiveCapture::retryNow()
{
    if (!m_retry)
        return false;
    // Restarting at 0 keeps the connected onRetry, which then runs from the event loop, not inside
    // this call.
    m_retry->start(0);
    return true;
}

void LiveCapture::cancelRetry()
{
    if (m_retry) {
        m_retry->stop();
        m_retry->deleteLater();
    }
    m_retry = nullptr;
}

std::chrono::milliseconds LiveCapture::reconnectDelay(int attempt)
{
    using namespace std::chrono_literals;
    // Attempt 3 gives 1000 << 2 = 4000 ms; the max keeps attempt 0 from shifting by -1.
    if (attempt <= 4)
        return std::chrono::milliseconds(1000 << std::max(0, attempt - 1));
    return 10s;
}

} // namespace camloom
