#pragma once

#include "windowmanager.h"

#include <QObject>
#include <QPointer>
#include <QWindow>

namespace camloom {

// The window manager for a QWindow. The window comes later than the manager (the QML root window is
// created after start-up has begun), so requests that need it wait for setWindow() or fail without it.
class QtWindowManager : public QObject, public WindowManager
{
    Q_OBJECT

public:
    explicit QtWindowManager(QObject *parent = nullptr);

    void setWindow(QWindow *window);
    QWindow *window() const { return m_window; }

    QCoro::Task<WindowReply> ensureInitialized() override;
    QCoro::Task<WindowReply> waitUntilReadyToShow(WindowOptions options,
                                                  std::function<void()> whenReady) override;
    QCoro::Task<WindowReply> show() override;
    QCoro::Task<WindowReply> focus() override;
    QCoro::Task<WindowReply> isFullScreen() override;
    QCoro::Task<WindowReply> setFullScreen(bool on) override;
    QCoro::Task<WindowReply> setAlwaysOnTop(bool on) override;
    QCoro::Task<WindowReply> setOpacity(double opacity) override;
    void watchFullScreen(std::function<void(bool fullScreen)> changed) override;

Q_SIGNALS:
    void windowChanged();

private:
    void apply(const WindowOptions &options);

    void connectWindow();

    QPointer<QWindow> m_window;
    QMetaObject::Connection m_stateConnection;
    std::function<void(bool)> m_fullScreenChanged;
    bool m_fullScreen = false;
    // Leaving full screen gives back the window the user had: maximised stays maximised.
    bool m_maximisedBeforeFullScreen = false;
};

} // namespace camloom
