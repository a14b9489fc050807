#pragma once

#include "windowmanager.h"

#include <QObject>

#include <qcoro/qcorotask.h>

namespace camloom {

class LoggingService;

// The app's only access to its main window: shows it once at start-up, then switches full screen,
// always-on-top and opacity when the viewer settings ask. Keeps no copy of the window's state.
// A failed request fails the operation with the window manager's error and ends its sequence there.
class WindowService : public QObject
{
    Q_OBJECT

public:
    static constexpr double MinOpacity = 0.1;
    static constexpr double MaxOpacity = 1.0;

    WindowService(LoggingService *logging, WindowManager *manager, QObject *parent = nullptr);

    static WindowOptions startupOptions();
    // The one place opacity is limited, so the window never becomes invisible.
    static double limitOpacity(double opacity);

    QCoro::Task<WindowReply> init();
    QCoro::Task<WindowReply> isFullscreen();
    QCoro::Task<WindowReply> toggleFullscreen();
    QCoro::Task<WindowReply> setAlwaysOnTop(bool flag);
    QCoro::Task<WindowReply> setOpacity(double opacity);

    // True once init() has succeeded.
    bool isInitialized() const { return m_initialized; }

Q_SIGNALS:
    void initialized();
    // The window entered or left full screen, by the app's request or the window manager's own.
    void fullscreenChanged(bool on);

private:
    QCoro::Task<> showAndFocus();

    LoggingService *m_logging;
    WindowManager *m_manager;
    bool m_initialized = false;
};

} // namespace camloom
