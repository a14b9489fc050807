#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>

namespace camloom {

// Says when the cameras may have changed, without opening any device. Either it watches a folder where
// device nodes appear and vanish (Linux: /dev, whose video* entries come and go with cameras), or, where
// the system offers no such folder, it simply ticks now and then (macOS). Bursts (a camera brings several
// nodes at once) are folded into one notice.
class DeviceWatcher : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds SettleTime{500};
    static constexpr std::chrono::milliseconds DefaultPeriod{10000};

    explicit DeviceWatcher(QObject *parent = nullptr);

    // The watcher the app uses with a capture backend: CAMLOOM_DEVICE_WATCH_DIR when set, /dev for v4l2,
    // a 10 s tick for AVFoundation, none (nothing ever changes) for the test patterns.
    static DeviceWatcher *forBackend(const QString &backendName, QObject *parent = nullptr);

    void watchFolder(const QString &folder);
    // Also a folder where sound device nodes come and go (Linux: /dev/snd and its pcm* entries).
    void watchSoundFolder(const QString &folder);
    void tick(std::chrono::milliseconds period);
    bool isActive() const { return !m_folder.isEmpty() || m_ticker.isActive(); }

Q_SIGNALS:
    // Cameras, and with them perhaps their microphones.
    void devicesMayHaveChanged();
    // Sound devices alone.
    void soundDevicesMayHaveChanged();

private:
    QSet<QString> videoEntries() const;
    QSet<QString> soundEntries() const;

    QString m_folder;
    QSet<QString> m_entries;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QTimer m_ticker;
    QString m_soundFolder;
    QSet<QString> m_soundEntries;
    QFileSystemWatcher m_soundWatcher;
    QTimer m_soundSettle;
};

} // namespace camloom
