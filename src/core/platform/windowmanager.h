#pragma once

#include <QColor>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace camloom {

// How the main window starts.
struct WindowOptions
{
    QSize size{1200, 800};
    bool centred = true;
    QSize minimumSize{640, 480};
    QColor background{Qt::black};
    QString title{QStringLiteral("Camloom")};
    bool normalTitleBar = true; // with the window buttons
};

// The answer to one window request: an error text when it failed, and the answer to a question.
struct WindowReply
{
    QString error;
    bool value = false;

    bool ok() const { return error.isEmpty(); }
    static WindowReply answer(bool value) { return {QString(), value}; }
    static WindowReply failure(const QString &error) { return {error, false}; }
};

// What the app may ask of the platform's window manager. Requests complete asynchronously and the window
// itself is the truth about its state; nothing here keeps a copy of it.
class WindowManager
{
public:
    virtual ~WindowManager() = default;

    virtual QCoro::Task<WindowReply> ensureInitialized() = 0;
    // Completes once the window exists and has the options; then starts whenReady without waiting for it.
    virtual QCoro::Task<WindowReply> waitUntilReadyToShow(WindowOptions options,
                                                          std::function<void()> whenReady) = 0;
    virtual QCoro::Task<WindowReply> show() = 0;
    virtual QCoro::Task<WindowReply> focus() = 0;
    virtual QCoro::Task<WindowReply> isFullScreen() = 0;
    virtual QCoro::Task<WindowReply> setFullScreen(bool on) = 0;
    virtual QCoro::Task<WindowReply> setAlwaysOnTop(bool on) = 0;
    virtual QCoro::Task<WindowReply> setOpacity(double opacity) = 0;
    // Called whenever the window enters or leaves full screen, whoever asked for it (the window manager's
    // own keys and menus too). A manager that cannot tell never calls it.
    virtual void watchFullScreen(std::function<void(bool fullScreen)> changed) { Q_UNUSED(changed); }
};

} // namespace camloom
