#pragma once

#include "store/boxresult.h"
#include "viewersettings.h"

#include <QObject>

#include <qcoro/qcorotask.h>

namespace camloom {

class LoggingService;
class StorageService;
class WindowService;

// Controller of the viewer settings: publishes a new ViewerSettings on every change, writes all five
// viewer keys after it, and has the window service apply pin, opacity and full screen to the window.
// The QML-facing operations start the work and return; the ...Async forms let C++ wait for the result.
class ViewerNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(camloom::ViewerSettings state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool pinned READ pinned NOTIFY stateChanged)
    Q_PROPERTY(double opacity READ opacity NOTIFY stateChanged)
    Q_PROPERTY(bool fullscreen READ fullscreen NOTIFY stateChanged)
    Q_PROPERTY(QVariant gridColumns READ gridColumns NOTIFY stateChanged)
    Q_PROPERTY(bool autoHideControls READ autoHideControls NOTIFY stateChanged)
    // Outside the record and never stored.
    Q_PROPERTY(AspectRatioMode aspectMode READ aspectMode WRITE setAspectMode NOTIFY aspectModeChanged)
    Q_PROPERTY(int globalRotation READ globalRotation NOTIFY globalRotationChanged)

public:
    // QML reaches enum members only by names that begin with a capital letter.
    enum class AspectRatioMode { Ratio16x9, Ratio4x3, Stretch };
    Q_ENUM(AspectRatioMode)

    ViewerNotifier(StorageService *storage, WindowService *window, LoggingService *logging,
                   QObject *parent = nullptr);

    const ViewerSettings &state() const { return m_state; }
    bool pinned() const { return m_state.pinned; }
    double opacity() const { return m_state.opacity; }
    bool fullscreen() const { return m_state.fullscreen; }
    QVariant gridColumns() const { return m_state.gridColumnsValue(); }
    bool autoHideControls() const { return m_state.autoHideControls; }
    AspectRatioMode aspectMode() const { return m_aspectMode; }
    void setAspectMode(AspectRatioMode mode);
    int globalRotation() const { return m_globalRotation; }

    // Reads the five keys (defaults for what is missing) and publishes one record.
    Q_INVOKABLE void loadFromStorage();
    Q_INVOKABLE void togglePin();
    Q_INVOKABLE void toggleFullscreen();
    Q_INVOKABLE void setOpacity(double opacity);
    // A number sets that many columns; null or undefined sets automatic columns.
    Q_INVOKABLE void setGridColumns(const QVariant &columns);
    Q_INVOKABLE void setAutoHideControls(bool on);
    Q_INVOKABLE void rotateGlobal(bool clockwise = true);

    // Each returns false when a window request or the save failed (the reason is logged).
    QCoro::Task<bool> togglePinAsync();
    QCoro::Task<bool> toggleFullscreenAsync();
    QCoro::Task<bool> setOpacityAsync(double opacity);
    // Writes "pinned", "opacity", "fullscreen", "gridColumns", "autoHideControls" in this order, each after
    // the one before; stops at the first failure.
    QCoro::Task<BoxResult> save();
    // A save that nobody waits for is still being written.
    bool isSaving() const { return m_saving > 0; }

Q_SIGNALS:
    void stateChanged();
    void aspectModeChanged();
    void globalRotationChanged();

private:
    void setState(const ViewerSettings &state);
    QCoro::Task<> saveInBackground();
    QCoro::Task<> applyLoadedToWindow();
    void maybeApplyLoaded();

    StorageService *m_storage;
    WindowService *m_window;
    LoggingService *m_logging;
    ViewerSettings m_state;
    AspectRatioMode m_aspectMode = AspectRatioMode::Ratio16x9;
    int m_globalRotation = 0;
    int m_saving = 0;
    bool m_loaded = false;
    bool m_appliedLoaded = false;
};

} // namespace camloom
