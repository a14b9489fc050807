#pragma once

#include "platform/windowmanager.h"

#include <QHash>
#include <QStringList>

namespace camloom::test {

// A window manager that records every request as a line of text ("setOpacity 0.1", "show", ...) and
// keeps a pretend window's state. Any request can be made to fail, and the window can be told to ignore
// full-screen requests (as a window manager that refuses them would).
class FakeWindowManager : public WindowManager
{
public:
    QStringList calls;
    bool fullScreen = false;
    bool alwaysOnTop = false;
    double opacity = 1.0;
    bool shown = false;
    bool focused = false;
    bool ignoreFullScreen = false;
    WindowOptions appliedOptions;
    QHash<QString, QString> failures; // request name -> error text

    QCoro::Task<WindowReply> ensureInitialized() override;
    QCoro::Task<WindowReply> waitUntilReadyToShow(WindowOptions options,
                                                  std::function<void()> whenReady) override;
    QCoro::Task<WindowReply> show() override;
    QCoro::Task<WindowReply> focus() override;
    QCoro::Task<WindowReply> isFullScreen() override;
    QCoro::Task<WindowReply> setFullScreen(bool on) override;
    QCoro::Task<WindowReply> setAlwaysOnTop(bool on) override;
    QCoro::Task<WindowReply> setOpacity(double opacity) override;

private:
    bool failing(const QString &request, const QString &line, WindowReply &reply);
};

} // namespace camloom::test
