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
class CameraNotifier;
class CameraService;
class CameraShareSource;
class FFmpegCameraService;
class LogNotifier;
class LoggingService;
class StreamNotifier;
class StreamService;
class ThemeNotifier;
// Settings and the window
class QtWindowManager;
class StorageService;
class ViewerNotifier;
class WindowService;

// Owns every service and controller for the whole run and hands them to whoever needs them.
class AppContainer : public QObject
{
    Q_OBJECT

public:
    explicit AppContainer(const AppOptions &options, QObject *parent = nullptr);
    ~AppContainer() override;

    const AppOptions &options() const { return m_options; }

    LoggingService *logging() const { return m_logging; }
    FFmpegCameraService *ffmpeg() const { return m_ffmpeg; }
    CameraService *cameras() const { return m_cameras; }
    LogNotifier *logNotifier() const { return m_logNotifier; }
    ThemeNotifier *themeNotifier() const { return m_themeNotifier; }
    CameraNotifier *cameraNotifier() const { return m_cameraNotifier; }
    StreamService *streamService() const { return m_streamService; }
    StreamNotifier *streamNotifier() const { return m_streamNotifier; }
    AudioService *audio() const { return m_audio; }
    AudioNotifier *audioNotifier() const { return m_audioNotifier; }
    QNetworkAccessManager *network() const { return m_network; }
    UpdatePrompter *updatePrompter() const { return m_updatePrompter; }
    // The settings boxes: open them with storage()->init() before the start line is logged.
    StorageService *storage() const { return m_storage; }
    // Gets its QWindow (the QML root window) with setWindow() once that exists.
    QtWindowManager *windowManager() const { return m_windowManager; }
    WindowService *windowService() const { return m_windowService; }
    ViewerNotifier *viewerNotifier() const { return m_viewerNotifier; }
    SettingsNotifier *settingsNotifier() const { return m_settingsNotifier; }
    // Loads the stored preferences once the interface is up: startup()->start(rootObject).
    StartupLoader *startup() const { return m_startup; }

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
    QtWindowManager *m_windowManager;
    WindowService *m_windowService;
    ViewerNotifier *m_viewerNotifier;
    SettingsNotifier *m_settingsNotifier;
    StartupLoader *m_startup;
};

} // namespace camloom
