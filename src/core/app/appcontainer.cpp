/*
 * Builds the application's services, stores and notifiers, joins them with signals and callbacks,
 * and stops them in a set order at the end. Construction goes from the log and the camera service
 * outwards, since later objects take earlier ones as arguments. Much of the stored state arrives
 * afterwards, through slots on StorageService::opened and callbacks that look at m_storage when
 * they are called. Device watching and continuous recording wait for calls of their own, and
 * repeating either call has no effect.
 */
#include "appcontainer.h"

#include "appearance/themenotifier.h"
#include "audio/audionotifier.h"
#include "audio/audioservice.h"
#include "audio/ffmpegaudioservice.h"
#include "camera/archive/recordingkeeper.h"
#include "camera/cameraconfigstore.h"
#include "camera/cameramemory.h"
#include "camera/cameranotifier.h"
#include "camera/cameraservice.h"
#include "camera/camerasettings.h"
#include "camera/continuousnotifier.h"
#include "camera/continuousrecorder.h"
#include "camera/devicewatcher.h"
#include "camera/eventstore.h"
#include "camera/ffmpegcameraservice.h"
#include "camera/motionnotifier.h"
#include "camera/motionservice.h"
#include "camera/network/networkcamerastore.h"
#include "camera/networkcameranotifier.h"
#include "camera/presetchoice.h"
#include "camera/recordinglibrary.h"
#include "camera/sources/localsource.h"
#include "log/loggingservice.h"
#include "log/lognotifier.h"
#include "platform/platformregistry.h"
#include "platform/qtwindowmanager.h"
#include "platform/urllauncher.h"
#include "platform/windowservice.h"
#include "settings/settingkeys.h"
#include "settings/settingsnotifier.h"
#include "settings/storageservice.h"
#include "settings/viewernotifier.h"
#include "sharing/camerasharesource.h"
#include "sharing/streamnotifier.h"
#include "sharing/streamservice.h"
#include "startuploader.h"
#include "updates/updateprompter.h"

#include <QNetworkAccessManager>

namespace camloom {

// The null platform makes the other constructor fall back to the built-in window manager and URL
// launcher.
AppContainer::AppContainer(const AppOptions &options, QObject *parent)
    : AppContainer(options, nullptr, parent)
{
}

// An object handed to a later constructor must already exist, so moving a block here can pass on a
// pointer that is not set yet. Pointers used only inside lambdas that capture this are looked up
// at call time and may be set further down. The log is made in the initializer list because the
// services below are given it.
AppContainer::AppContainer(const AppOptions &options, PlatformRegistry *platform, QObject *parent)
    : QObject(parent), m_options(options), m_logging(new LoggingService(this))
{
    // A launcher from the platform is borrowed, while the fallback belongs to m_ownUrlLauncher;
    // m_urlLauncher serves both cases. That unique_ptr is destroyed before QObject deletes the
    // children, so no child may open a URL from its destructor.
    m_urlLauncher = platform ? platform->urlLauncher() : nullptr;
    if (!m_urlLauncher) {
        m_ownUrlLauncher = std::make_unique<QtUrlLauncher>();
        m_urlLauncher = m_ownUrlLauncher.get();
    }
    // AppOptions::parse leaves the backend empty when neither --capture-backend nor --demo was
    // given, and the platform's default is taken then.
    const QString backendName =
        options.captureBackend.isEmpty() ? LocalSource::defaultName() : options.captureBackend;
    m_ffmpeg = new FFmpegCameraService(m_logging, LocalSource::create(backendName), this);
    m_cameras = new CameraService(m_logging, m_ffmpeg, this);
    m_logNotifier = new LogNotifier(m_logging, this);
    m_themeNotifier = new ThemeNotifier(this);
    m_cameraNotifier = new CameraNotifier(m_cameras, m_logging, this);
    m_streamService = new StreamService(m_logging, ShareServerOptions::forApp(), this);
    // The share token is a setting, so that a share address once printed or scanned keeps working.
    const QString shareTokenKey = SettingKeys::shareToken.name;
    // m_storage is created further down. The two lambdas capture this and read the pointer when
    // called, so nothing may ask for or save the token before that point. Until the store is
    // ready, reading gives an empty token and saving does nothing.
    m_streamNotifier = new StreamNotifier(
        m_streamService,
        ShareTokenStore{[this, shareTokenKey] {
                            return m_storage->isReady()
                                       ? m_storage->getSetting<QString>(shareTokenKey).value_or(QString())
                                       : QString();
                        },
                        [this, shareTokenKey](const QString &token) {
                            if (m_storage->isReady())
                                m_storage->setSetting(shareTokenKey, token);
                        }},
        this);
    m_shareSource = new CameraShareSource(m_cameraNotifier, this);
    m_streamNotifier->setSource(m_shareSource);
    m_storage = new StorageService(this);
    // CAMLOOM_AUDIO_SYSTEM: tests choose the sound system, or "none" to keep off the machine's sound.
    const QString audioSystem = qEnvironmentVariable("CAMLOOM_AUDIO_SYSTEM");
    // Just the exact value "none" selects the plain AudioService. An unset variable gives an empty
    // name, which goes to the ffmpeg service like a real one.
    if (audioSystem == QLatin1String("none"))
        m_audio = new AudioService(m_logging, this);
    else
        m_audio = new FFmpegAudioService(m_logging, audioSystem, this);
    m_audioNotifier = new AudioNotifier(m_audio, m_storage, this);
    // The input is asked for at each call, not once here, so a microphone chosen later is picked
    // up without setting the source again.
    m_ffmpeg->setSoundSource([notifier = m_audioNotifier] { return notifier->recordingInput(); });
    m_network = new QNetworkAccessManager(this);
    // The server address is read from the settings each time it is asked for, so a changed address
    // needs no new prompter. With nothing stored the callback returns an empty string.
    m_updatePrompter = new UpdatePrompter(
        m_network,
        [this] { return m_storage->getSetting<QString>(UpdateService::ServerUrlKey).value_or(QString()); },
        [this](const QUrl &url) { m_urlLauncher->openExternal(url); }, UpdateService::DefaultTimeout, this);
    m_cameraMemory = new CameraMemory(m_cameraNotifier, m_storage, this);
    m_networkCameras = new NetworkCameraStore(m_storage, this);
    m_cameras->setNetworkCameras(m_networkCameras);
    // The signal only says that something changed; the whole current list is fetched from the
    // store and passed on, so the notifier need not work out a difference.
    connect(m_networkCameras, &NetworkCameraStore::changed, m_cameraNotifier,
            [this] { m_cameraNotifier->setNetworkDevices(m_networkCameras->devices()); });
    connect(m_networkCameras, &NetworkCameraStore::addressChanged, m_ffmpeg,
            &FFmpegCameraService::restartCapture);
    // The small stream's capture first: one that went is stopped before the tiles go back to the main one.
    connect(m_networkCameras, &NetworkCameraStore::smallStreamChanged, m_ffmpeg,
            &FFmpegCameraService::restartSmallStream);
    // Qt runs the directly connected slots of a signal in the order they were connected, so this
    // connect has to stay below the one to restartSmallStream.
    connect(m_networkCameras, &NetworkCameraStore::smallStreamChanged, m_cameraNotifier,
            &CameraNotifier::changeStreams);
    m_networkCameraNotifier = new NetworkCameraNotifier(m_networkCameras, m_ffmpeg->sources(), this);
    // The connects to opened are made here, before storage()->init() is called from outside; an
    // object connected after that signal would miss its load.
    connect(m_storage, &StorageService::opened, m_networkCameraNotifier, &NetworkCameraNotifier::refresh);
    // A camera just added is one the user wants to see.
    connect(m_networkCameraNotifier, &NetworkCameraNotifier::added, m_cameraNotifier,
            [this](const QString &id) {
                // toggleCamera switches both ways, so a camera that is already active has to be
                // left out or it would be switched off. An id the notifier does not list yet is
                // skipped too.
                if (m_cameraNotifier->state().device(id) && !m_cameraNotifier->activeCameraIds().contains(id))
                    m_cameraNotifier->toggleCamera(id);
            });
    m_cameraConfigs = new CameraConfigStore(m_storage, this);
    m_cameraNotifier->setConfigStore(m_cameraConfigs);
    connect(m_storage, &StorageService::opened, m_cameraConfigs, &CameraConfigStore::load);
    // The preset of the Camera tab stands in for the mode of a camera that has none of its own.
    m_presetChoice = new PresetChoice(
        [source = &m_ffmpeg->localSource()](QSize size) { return source->presetMode(size); },
        [this] {
            return m_storage->getSetting<QString>(SettingKeys::resolutionPreset.name).value_or(QString());
        },
        [this](const QString &name) {
            // A preset chosen before the store is ready is not written, so it would not come back
            // at the next start.
            if (m_storage->isReady())
                m_storage->setSetting(SettingKeys::resolutionPreset.name, name);
        },
        this);
    connect(m_storage, &StorageService::opened, m_presetChoice, &PresetChoice::load);
    // A new preset can alter the mode of each camera without one of its own, so the capture modes
    // are worked out again through the config source set below.
    connect(m_presetChoice, &PresetChoice::changed, m_ffmpeg, &FFmpegCameraService::applyCaptureModes);
    m_ffmpeg->setConfigSource(
        [configs = m_cameraConfigs, presets = m_presetChoice](const CameraDevice &device) {
            CameraConfig config = configs->config(device.key());
            // Only the local config is filled in; the store keeps the default, so the camera goes
            // on following the preset. For example, a camera with its own mode keeps it when the
            // preset changes, while one left at the default gets whatever modeFor returns for the
            // new preset.
            if (config.captureMode.isDefault())
                config.captureMode = presets->modeFor(device);
            return config;
        });
    // The recordings folder the user chose, once the settings are there; the default until then.
    m_cameraNotifier->setRecordingFolderSaver([this](const QString &folder) {
        if (m_storage->isReady())
            m_storage->setSetting(SettingKeys::recordingsFolder.name, folder);
    });
    // When no folder is stored, useRecordingFolder still runs, with an empty string, so the
    // notifier hears about the setting in either case.
    connect(m_storage, &StorageService::opened, m_cameraNotifier, [this] {
        m_cameraNotifier->useRecordingFolder(
            m_storage->getSetting<QString>(SettingKeys::recordingsFolder.name).value_or(QString()));
    });
    // Port 0 means that there is no stored port, either because none was saved or because the
    // store is not ready. The value is written as qint64 because it is read back as qint64; change
    // both sides together.
    m_streamNotifier->setPortStore(
        {[this] {
             return m_storage->isReady()
                        ? int(m_storage->getSetting<qint64>(SettingKeys::sharePort.name).value_or(0))
                        : 0;
         },
         [this](int port) {
             if (m_storage->isReady())
                 m_storage->setSetting(SettingKeys::sharePort.name, qint64(port));
         }});
    m_events = new EventStore(m_storage, m_logging, this);
    connect(m_storage, &StorageService::opened, m_events, &EventStore::load);
    // Motion recordings' encoders are the camera service's children, which ends them with the run.
    m_motion = new MotionService(m_logging, m_ffmpeg, m_ffmpeg, this);
    m_motion->setPathSource([this](const QString &name) { return m_cameraNotifier->recordingPathFor(name); });
    // The start and the end of a motion go to the same slot, so EventStore::put has to handle both
    // forms of an event.
    connect(m_motion, &MotionService::motionStarted, m_events, &EventStore::put);
    connect(m_motion, &MotionService::motionEnded, m_events, &EventStore::put);
    m_motionNotifier = new MotionNotifier(
        m_motion, m_events, m_cameraNotifier, m_cameraConfigs,
        [this](const QUrl &url) { return m_urlLauncher->openExternal(url); }, this);
    m_cameraSettings = new CameraSettings(m_cameraNotifier, m_cameraConfigs, m_ffmpeg, m_logging, this);
    // A window manager from the platform is not given a parent here and so is not deleted with the
    // container; the built-in one is a child of it.
    m_windowManager = platform ? platform->windowManager() : nullptr;
    if (!m_windowManager)
        m_windowManager = new QtWindowManager(this);
    m_windowService = new WindowService(m_logging, m_windowManager, this);
    m_viewerNotifier = new ViewerNotifier(m_storage, m_windowService, m_logging, this);
    m_settingsNotifier = new SettingsNotifier(m_storage, this);
    // The loader takes six objects made above, so it has to stay below the last of them,
    // m_settingsNotifier.
    m_startup = new StartupLoader(
        {m_storage, m_themeNotifier, m_viewerNotifier, m_settingsNotifier, m_audioNotifier, m_updatePrompter},
        StartupLoader::DefaultUpdateDelay, this);
    m_continuous = new ContinuousNotifier(m_ffmpeg, m_storage, m_logging, this);
    m_library = new RecordingLibrary(m_cameraNotifier, m_urlLauncher, this);
}

void AppContainer::startContinuousRecording()
{
    // Without this guard a second call would follow the cameras again and connect pausedChanged
    // twice.
    if (m_continuousStarted)
        return;
    m_continuousStarted = true;
    // The cameras and the stop rule below are in place before load() runs, so a pause signalled
    // during loading already reaches the recordings.
    m_continuous->follow(m_cameraNotifier);
    // Below the floor every recording stops, the ones started by hand too: none may run the disk full.
    connect(m_continuous->keeper(), &RecordingKeeper::pausedChanged, m_cameraNotifier, [this](bool paused) {
        // The end of a pause starts nothing from here; a recording stopped by hand or by the floor
        // is not brought back by this slot.
        if (!paused)
            return;
        // The loop walks a list of its own, so recordings that drop out of the notifier's list
        // while being stopped do not disturb it.
        const QStringList ids = m_cameraNotifier->recordingIds();
        for (const QString &id : ids)
            m_cameraNotifier->requestStopRecording(id);
    });
    m_continuous->load();
}

void AppContainer::startWatchingDevices()
{
    if (m_deviceWatcher)
        return;
    // The watcher is chosen by the name of the source in use, not by the option, which may be
    // empty. The pointer also marks that watching has begun.
    m_deviceWatcher = DeviceWatcher::forBackend(m_ffmpeg->localSource().name(), this);
    connect(m_deviceWatcher, &DeviceWatcher::devicesMayHaveChanged, m_cameraNotifier,
            &CameraNotifier::requestSilentRefresh);
    // A general device change may concern a microphone as well, so it refreshes both lists; the
    // sound signal below refreshes just the audio one.
    connect(m_deviceWatcher, &DeviceWatcher::devicesMayHaveChanged, m_audioNotifier,
            &AudioNotifier::requestRefresh);
    connect(m_deviceWatcher, &DeviceWatcher::soundDevicesMayHaveChanged, m_audioNotifier,
            &AudioNotifier::requestRefresh);
}

QtWindowManager *AppContainer::qtWindowManager() const
{
    // The type decides, not who made it: a platform that supplies a QtWindowManager gets it back
    // here too.
    return dynamic_cast<QtWindowManager *>(m_windowManager);
}

// This body runs before the members and the QObject children are destroyed, so the pointers used
// here are still valid. The ffmpeg shutdown stays after the two steps that stop motion and
// continuous recording, since both work through that service.
AppContainer::~AppContainer()
{
    // Children are deleted in creation order, the log first: stop every ffmpeg child (recordings finish
    // their files) while the log can still record it. Motion recordings are asked to finish first, and
    // the captures motion holds let go while the camera service is still there.
    m_motion->unwatchAll();
    // their files) while the log can still record it. Continuous recordings are not started again meanwhile.
    m_continuous->recorder()->halt();
    m_ffmpeg->shutdown();
    m_audio->shutdown();
}

} // namespace camloom
