/*
 * Carries out window requests on a QWindow that is handed over later and may go away again, so the
 * requests that need it test the guarded pointer first. setWindow() rewires the state-change
 * connection and then emits windowChanged, which resumes a coroutine suspended in
 * waitUntilReadyToShow(); that one applies the options and queues the ready callback. The
 * state-change handler and setFullScreen() share the memory of whether the window was maximised,
 * which decides how full screen is left.
 */
#include "qtwindowmanager.h"

#include <QScreen>
#include <QTimer>
#include <QVariant>

#include <qcoro/qcorosignal.h>

namespace camloom {

namespace {

WindowReply noWindow()
{
    return WindowReply::failure(QStringLiteral("There is no window to manage."));
}

} // namespace

QtWindowManager::QtWindowManager(QObject *parent) : QObject(parent) {}

void QtWindowManager::setWindow(QWindow *window)
{
    m_window = window;
    connectWindow();
    Q_EMIT windowChanged();
}

void QtWindowManager::watchFullScreen(std::function<void(bool fullScreen)> changed)
{
    m_fullScreenChanged = std::move(changed);
    connectWindow();
}

void QtWindowManager::connectWindow()
{
    // Both setWindow() and watchFullScreen() come here; without this, a replaced window would go
    // on reporting and the same window would run the handler twice.
    disconnect(m_stateConnection);
    if (!m_window)
        return;
    // Start from the present state, so only a later change is reported: a window already in full
    // screen causes no callback here.
    m_fullScreen = m_window->windowStates().testFlag(Qt::WindowFullScreen);
    m_stateConnection = connect(m_window, &QWindow::windowStateChanged, this, [this] {
        if (!m_window)
            return;
        const Qt::WindowStates states = m_window->windowStates();
        const bool full = states.testFlag(Qt::WindowFullScreen);
        // Recorded only outside full screen, so going from maximised to full screen keeps true for
        // the way back.
        if (!full)
            m_maximisedBeforeFullScreen = states.testFlag(Qt::WindowMaximized);
        if (full == m_fullScreen)
            return;
        m_fullScreen = full;
        if (m_fullScreenChanged)
            m_fullScreenChanged(full);
    });
}

QCoro::Task<WindowReply> QtWindowManager::ensureInitialized()
{
    co_return WindowReply();
}

QCoro::Task<WindowReply> QtWindowManager::waitUntilReadyToShow(WindowOptions options,
                                                               std::function<void()> whenReady)
{
    QPointer<QtWindowManager> self(this);
    // A loop, because setWindow(nullptr) emits windowChanged too and must not end the wait.
    while (self && !m_window)
        co_await qCoro(this, &QtWindowManager::windowChanged);
    if (!self || !m_window)
        co_return noWindow();
    apply(options);
    // The zero delay runs the callback from the event loop rather than inside this call, and the
    // context object drops it if the manager is gone by then.
    QTimer::singleShot(0, this, std::move(whenReady));
    co_return WindowReply();
}

void QtWindowManager::apply(const WindowOptions &options)
{
    QWindow *w = m_window;
    w->setTitle(options.title);
    w->setMinimumSize(options.minimumSize);
    w->resize(options.size);
    if (options.centred && w->screen()) {
        // With 1200x800 on an available area of 1920x1040 at the origin, the centre is (959, 519)
        // and the window's top left becomes (360, 120).
        QRect frame(QPoint(), options.size);
        frame.moveCenter(w->screen()->availableGeometry().center());
        w->setPosition(frame.topLeft());
    }
    if (options.normalTitleBar)
        w->setFlag(Qt::FramelessWindowHint, false);
    // QQuickWindow has a colour property, a plain QWindow has none; the core library stays free of Quick.
    if (w->metaObject()->indexOfProperty("color") >= 0)
        w->setProperty("color", options.background);
}

QCoro::Task<WindowReply> QtWindowManager::show()
{
    if (!m_window)
        co_return noWindow();
    m_window->show();
    co_return WindowReply();
}

QCoro::Task<WindowReply> QtWindowManager::focus()
{
    if (!m_window)
        co_return noWindow();
    m_window->requestActivate();
    co_return WindowReply();
}

QCoro::Task<WindowReply> QtWindowManager::isFullScreen()
{
    if (!m_window)
        co_return noWindow();
    co_return WindowReply::answer(m_window->windowStates().testFlag(Qt::WindowFullScreen));
}

QCoro::Task<WindowReply> QtWindowManager::setFullScreen(bool on)
{
    if (!m_window)
        co_return noWindow();
    if (on) {
        // A repeated request while already in full screen must not overwrite what was remembered
        // on the way in.
        if (!m_window->windowStates().testFlag(Qt::WindowFullScreen))
            m_maximisedBeforeFullScreen = m_window->windowStates().testFlag(Qt::WindowMaximized);
        m_window->showFullScreen();
    } else if (m_maximisedBeforeFullScreen) {
        m_window->showMaximized();
    } else {
        m_window->showNormal();
    }
    co_return WindowReply();
}

QCoro::Task<WindowReply> QtWindowManager::setAlwaysOnTop(bool on)
{
    if (!m_window)
        co_return noWindow();
    // Read before the flag changes, so a window that was hidden all along isn't shown by the step
    // below.
    const bool visible = m_window->isVisible();
    m_window->setFlag(Qt::WindowStaysOnTopHint, on);
    // Some platforms hide a window whose flags change; bring it back as it was.
    if (visible && !m_window->isVisible())
        m_window->show();
    co_return WindowReply();
}

QCoro::Task<WindowReply> QtWindowManager::setOpacity(double opacity)
{
    if (!m_window)
        co_return noWindow();
    m_window->setOpacity(opacity);
    co_return WindowReply();
}

} // namespace camloom
