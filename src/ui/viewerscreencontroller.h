#pragma once

#include <optional>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace camloom {

class CameraNotifier;
class ViewerNotifier;

// What the viewer screen decides beyond its layout: when the top bar hides, what Esc closes, and the
// double tap that shows one camera alone (with a way back). The screen makes one and binds to it.
class ViewerScreenController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool showControls READ showControls WRITE setShowControls NOTIFY showControlsChanged)
    Q_PROPERTY(bool showSettings READ showSettings WRITE setShowSettings NOTIFY showSettingsChanged)
    Q_PROPERTY(int hideDelay READ hideDelay WRITE setHideDelay NOTIFY hideDelayChanged)
    // The pointer rests on the top bar, or one of its controls has the keyboard focus: it stays in view.
    Q_PROPERTY(bool barHeld READ barHeld WRITE setBarHeld NOTIFY barHeldChanged)

public:
    static constexpr int UndoTimeMs = 8000;

    explicit ViewerScreenController(QObject *parent = nullptr);

    bool showControls() const { return m_showControls; }
    void setShowControls(bool on);
    bool showSettings() const { return m_showSettings; }
    void setShowSettings(bool on);
    int hideDelay() const { return m_hideTimer.interval(); }
    void setHideDelay(int ms);
    bool barHeld() const { return m_barHeld; }
    void setBarHeld(bool held);

    // The pointer entered or moved: the bar shows and the hide delay starts again.
    Q_INVOKABLE void pointerMoved();
    Q_INVOKABLE void startHideTimer();
    Q_INVOKABLE void toggleSettings();
    // Esc closes what lies on top first: the panel, then the camera shown alone, then full screen.
    // False when there was nothing to close.
    Q_INVOKABLE bool stepBack();
    // A double tap on a tile: only that camera stays on, and the snack bar offers to bring the others
    // back. On the one camera already alone, a rescan.
    Q_INVOKABLE void cameraDoubleTapped(const QString &id);
    // Brings back the cameras and their order from before the last double tap, if it is still pending.
    Q_INVOKABLE bool undoShowOnly();

Q_SIGNALS:
    void showControlsChanged();
    void showSettingsChanged();
    void hideDelayChanged();
    void barHeldChanged();
    // The panel closed: the screen takes the keyboard focus back from it.
    void settingsClosed();

private:
    void hideNow();

    QPointer<CameraNotifier> m_cameras;
    QPointer<ViewerNotifier> m_viewer;
    QTimer m_hideTimer;
    bool m_showControls = true;
    bool m_showSettings = false;
    bool m_barHeld = false;
    std::optional<QStringList> m_beforeShowOnly;
};

} // namespace camloom
