#pragma once

#include "appoptions.h"

#include <QObject>

#include <memory>

class QNetworkAccessManager;

namespace camloom {

class AudioNotifier;
class AudioService;
class SettingsNotifier;
class StartupLoader;
class UpdatePrompter;
class CameraConfigStore;
class CameraMemory;
class CameraSettings;
class PresetChoice;
class DeviceWatcher;
class EventStore;
class MotionNotifier;
class MotionService;
class CameraNotifier;
class CameraService;
class CameraShareSource;
class FFmpegCameraService;
class LogNotifier;
class NetworkCameraNotifier;
class NetworkCameraStore;
class LoggingService;
class StreamNotifier;
class StreamService;
class ThemeNotifier;
// Settings and the window
class PlatformRegistry;
class QtWindowManager;
class StorageService;
class QtUrlLauncher;
class UrlLauncher;
class WindowManager;
class ContinuousNotifier;
class RecordingLibrary;
class ViewerNotifier;
class WindowService;

// Owns every service and controller for the whole run and hands them to whoever needs them.
class AppContainer : public QObject
{
    Q_OBJECT

public:
    explicit AppContainer(const AppOptions &options, QObject *parent = nullptr);
    // With the host's facilities: its window manager and URL launcher take the place of the built-in Qt
    // ones. A facility that failed to register falls back to the built-in one.
    AppContainer(const AppOptions &options, PlatformRegistry *platform, QObject *parent = nullptr);
    ~AppContainer() override;

    const AppOptions &options() const { return m_options; }

    LoggingService *logging() const { return m_logging; }
    FFmpegCameraService *ffmpeg() const { return m_ffmpeg; }
    CameraService *cameras() const { return m_cameras; }
    LogNotifier *logNotifier() const { return m_logNotifier; }
    ThemeNotifier *themeNotifier() const { return m_themeNotifier; }
    CameraNotifier *cameraNotifier() const { return m_cameraNotifier; }
    // Puts the grid back at start: cameraMemory()->start() once the settings are open.
    CameraMemory *cameraMemory() const { return m_cameraMemory; }
    // The network cameras (kept in the settings folder) and the Camera tab's list of them.
    NetworkCameraStore *networkCameras() const { return m_networkCameras; }
    NetworkCameraNotifier *networkCameraNotifier() const { return m_networkCameraNotifier; }
    // Each camera's own settings: read with cameraConfigs()->load() once the settings are open.
    CameraConfigStore *cameraConfigs() const { return m_cameraConfigs; }
    CameraSettings *cameraSettings() const { return m_cameraSettings; }
    PresetChoice *presetChoice() const { return m_presetChoice; }
    // Motion watching and motion recordings, and the events they make (read once the settings are open).
    MotionService *motion() const { return m_motion; }
    EventStore *events() const { return m_events; }
    // The window's side of it: motionNotifier()->start() watches the cameras their settings name.
    MotionNotifier *motionNotifier() const { return m_motionNotifier; }
    // Hot-plug: from now on the camera list refreshes itself (silently) when cameras come or go. The window
    // calls it; the one-shot console modes do not need it.
    void startWatchingDevices();
    DeviceWatcher *deviceWatcher() const { return m_deviceWatcher; }
    StreamService *streamService() const { return m_streamService; }
    StreamNotifier *streamNotifier() const { return m_streamNotifier; }
    AudioService *audio() const { return m_audio; }
    AudioNotifier *audioNotifier() const { return m_audioNotifier; }
    QNetworkAccessManager *network() const { return m_network; }
    UpdatePrompter *updatePrompter() const { return m_updatePrompter; }
    // The settings boxes: open them with storage()->init() before the start line is logged.
    StorageService *storage() const { return m_storage; }
    // The window manager the window service drives.
    WindowManager *windowManager() const { return m_windowManager; }
    // The same manager when it is the Qt one, which gets its QWindow (the QML root window) with
    // setWindow() once that exists; null for another kind.
    QtWindowManager *qtWindowManager() const;
    UrlLauncher *urlLauncher() const { return m_urlLauncher; }
    WindowService *windowService() const { return m_windowService; }
    ViewerNotifier *viewerNotifier() const { return m_viewerNotifier; }
    SettingsNotifier *settingsNotifier() const { return m_settingsNotifier; }
    // Loads the stored preferences once the interface is up: startup()->start(rootObject).
    StartupLoader *startup() const { return m_startup; }
    // Continuous recording and the rules of the recordings folder.
    ContinuousNotifier *continuousNotifier() const { return m_continuous; }
    // What the recordings folder holds, for the library sheet.
    RecordingLibrary *recordingLibrary() const { return m_library; }
    // From now on the cameras set to record all the time do, and the folder is kept within its rules. The
    // window calls it once the settings are open; the one-shot console modes never do.
    void startContinuousRecording();

private:
    AppOptions m_options;
    LoggingService *m_logging;
    FFmpegCameraService *m_ffmpeg;
    CameraService *m_cameras;
    LogNotifier *m_logNotifier;
    ThemeNotifier *m_themeNotifier;
    CameraNotifier *m_cameraNotifier;
    StreamService *m_streamService;
    StreamNotifier *m_streamNotifier;
    CameraShareSource *m_shareSource;
    AudioService *m_audio;
    AudioNotifier *m_audioNotifier;
    QNetworkAccessManager *m_network;
    UpdatePrompter *m_updatePrompter;
    StorageService *m_storage;
    CameraMemory *m_cameraMemory;
    NetworkCameraStore *m_networkCameras;
    NetworkCameraNotifier *m_networkCameraNotifier;
    CameraConfigStore *m_cameraConfigs;
    CameraSettings *m_cameraSettings;
    PresetChoice *m_presetChoice;
    MotionService *m_motion;
    EventStore *m_events;
    MotionNotifier *m_motionNotifier;
    DeviceWatcher *m_deviceWatcher = nullptr;
    WindowManager *m_windowManager;
    UrlLauncher *m_urlLauncher;
    std::unique_ptr<QtUrlLauncher> m_ownUrlLauncher;
    WindowService *m_windowService;
    ViewerNotifier *m_viewerNotifier;
    SettingsNotifier *m_settingsNotifier;
    StartupLoader *m_startup;
    ContinuousNotifier *m_continuous;
    RecordingLibrary *m_library;
    bool m_continuousStarted = false;
};

} // namespace camloom
