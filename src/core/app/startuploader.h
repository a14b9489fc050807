#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace camloom {

class AudioNotifier;
class SettingsNotifier;
class StorageService;
class ThemeNotifier;
class UpdatePrompter;
class ViewerNotifier;

// Brings the stored preferences into their controllers once the interface is up, starts the audio
// listing and, when the automatic check is on, checks for a newer version a little later.
class StartupLoader : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds DefaultUpdateDelay{2000};

    struct Parts
    {
        StorageService *storage = nullptr;
        ThemeNotifier *theme = nullptr;
        ViewerNotifier *viewer = nullptr;
        SettingsNotifier *settings = nullptr;
        AudioNotifier *audio = nullptr;
        UpdatePrompter *updates = nullptr;
    };

    explicit StartupLoader(const Parts &parts, std::chrono::milliseconds updateDelay = DefaultUpdateDelay,
                           QObject *parent = nullptr);

    // Queues the loading to run right after the current work of the event loop; only the first call
    // does anything. `root` is the interface's root: once it is gone the delayed check shows nothing.
    void start(QObject *root);
    bool hasLoaded() const { return m_loaded; }
    bool isUpdateCheckScheduled() const { return m_updateScheduled; }

Q_SIGNALS:
    void loaded();

private:
    void load();
    void maybeCheckForUpdates();
    QCoro::Task<> checkForUpdatesLater();

    Parts m_parts;
    std::chrono::milliseconds m_updateDelay;
    QPointer<QObject> m_root;
    bool m_started = false;
    bool m_loaded = false;
    bool m_updateScheduled = false;
};

} // namespace camloom
