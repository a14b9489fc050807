/*
 * Holds the viewer screen's passing state and turns pointer, Esc and double-tap input into changes
 * on the camera and viewer notifiers. Pointer movement and the bar-held flag both lead to
 * startHideTimer, whose single-shot timeout runs hideNow. The notifiers come from the container
 * and are kept as QPointers, so methods test them before use.
 */
#include "viewerscreencontroller.h"

#include "app/appcontainer.h"
#include "appcontext.h"
#include "camera/cameranotifier.h"
#include "items/snackbarcontroller.h"
#include "settings/viewernotifier.h"

namespace camloom {

ViewerScreenController::ViewerScreenController(QObject *parent) : QObject(parent)
{
    // Without a container both notifiers stay null: the hide timer then never starts and double
    // taps do nothing.
    if (AppContainer *container = AppContext::container()) {
        m_cameras = container->cameraNotifier();
        m_viewer = container->viewerNotifier();
    }
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(5000);
    connect(&m_hideTimer, &QTimer::timeout, this, &ViewerScreenController::hideNow);
}

void ViewerScreenController::setShowControls(bool on)
{
    if (on == m_showControls)
        return;
    m_showControls = on;
    Q_EMIT showControlsChanged();
}

void ViewerScreenController::setShowSettings(bool on)
{
    if (on == m_showSettings)
        return;
    m_showSettings = on;
    Q_EMIT showSettingsChanged();
    // Sent only on the change from open to closed, since the check above drops a repeated false.
    if (!on)
        Q_EMIT settingsClosed();
}

void ViewerScreenController::setHideDelay(int ms)
{
    if (ms == m_hideTimer.interval())
        return;
    // On a running timer this also starts the countdown again with the new length.
    m_hideTimer.setInterval(ms);
    Q_EMIT hideDelayChanged();
}

void ViewerScreenController::setBarHeld(bool held)
{
    if (held == m_barHeld)
        return;
    m_barHeld = held;
    Q_EMIT barHeldChanged();
    // Held, it shows at once (Tab into a hidden bar); let go, the usual delay runs from now.
    if (held)
        setShowControls(true);
    startHideTimer();
}

void ViewerScreenController::pointerMoved()
{
    setShowControls(true);
    startHideTimer();
}

void ViewerScreenController::startHideTimer()
{
    // Stopping comes first so that a countdown already running is cancelled when the bar is held
    // or auto-hide is off.
    m_hideTimer.stop();
    if (m_viewer && m_viewer->autoHideControls() && !m_barHeld)
        m_hideTimer.start();
}

void ViewerScreenController::hideNow()
{
    // The single-shot timer is not started again here, so a bar kept by the open panel stays until
    // something calls startHideTimer again.
    if (!m_showSettings && !m_barHeld)
        setShowControls(false);
}

void ViewerScreenController::toggleSettings()
{
    setShowSettings(!m_showSettings);
}

bool ViewerScreenController::stepBack()
{
    if (m_showSettings) {
        setShowSettings(false);
        return true;
    }
    if (m_cameras && !m_cameras->expandedCameraId().isEmpty()) {
        m_cameras->toggleExpanded(m_cameras->expandedCameraId());
        return true;
    }
    if (m_viewer && m_viewer->fullscreen()) {
        m_viewer->toggleFullscreen();
        return true;
    }
    return false;
}

void ViewerScreenController::cameraDoubleTapped(const QString &id)
{
    if (!m_cameras)
        return;
    // With A and B active, a double tap on A leaves A alone and keeps both for undo; with just A
    // active, it rescans and leaves any earlier undo list as it was.
    const QStringList active = m_cameras->activeCameraIds();
    if (active == QStringList{id}) {
        m_cameras->requestLoadDevices();
        return;
    }
    m_beforeShowOnly = active;
    m_cameras->setActiveCameras({id});
    // The snack bar's action can outlive this controller; the guarded pointer then turns Undo into
    // nothing.
    QPointer<ViewerScreenController> self(this);
    SnackBarController::instance()->showWithAction(QStringLiteral("Showing only ") +
                                                       m_cameras->state().displayName(id),
                                                   UndoTimeMs, QStringLiteral("Undo"), false, [self] {
                                                       if (self)
                                                           self->undoShowOnly();
                                                   });
}

bool ViewerScreenController::undoShowOnly()
{
    if (!m_cameras || !m_beforeShowOnly)
        return false;
    // The list is emptied as it is taken, so a second undo returns false instead of restoring it
    // again.
    const QStringList before = *std::exchange(m_beforeShowOnly, std::nullopt);
    m_cameras->setActiveCameras(before);
    return true;
}

} // namespace camloom
