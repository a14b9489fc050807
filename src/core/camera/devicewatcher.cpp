/*
 * Turns folder changes and timer ticks into two notices, one for cameras and one for sound
 * devices. Each folder path keeps the set of names last seen, compares it with a fresh listing on
 * every directory change, and starts a settle timer only when the two differ; the signal goes out
 * when that timer expires. The periodic ticker skips comparison and settling and signals for the
 * cameras directly.
 */
#include "devicewatcher.h"

#include <QDir>

namespace camloom {

DeviceWatcher::DeviceWatcher(QObject *parent) : QObject(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(SettleTime);
    connect(&m_settle, &QTimer::timeout, this, &DeviceWatcher::devicesMayHaveChanged);
    connect(&m_ticker, &QTimer::timeout, this, &DeviceWatcher::devicesMayHaveChanged);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        // /dev changes for many reasons (terminals, disks); only video nodes matter here.
        const QSet<QString> entries = videoEntries();
        if (entries == m_entries)
            return;
        m_entries = entries;
        // Starting a running timer begins its interval anew, so the notice follows the last
        // change: nodes added at 0, 100 and 300 ms give one signal at 800 ms.
        m_settle.start();
    });
    m_soundSettle.setSingleShot(true);
    m_soundSettle.setInterval(SettleTime);
    connect(&m_soundSettle, &QTimer::timeout, this, &DeviceWatcher::soundDevicesMayHaveChanged);
    connect(&m_soundWatcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        const QSet<QString> entries = soundEntries();
        if (entries == m_soundEntries)
            return;
        m_soundEntries = entries;
        m_soundSettle.start();
    });
}

DeviceWatcher *DeviceWatcher::forBackend(const QString &backendName, QObject *parent)
{
    auto *watcher = new DeviceWatcher(parent);
    const QString folder = qEnvironmentVariable("CAMLOOM_DEVICE_WATCH_DIR");
    // A folder from the environment takes the place of /dev for any backend and also keeps
    // /dev/snd unwatched.
    if (!folder.isEmpty())
        watcher->watchFolder(folder);
    else if (backendName == QLatin1String("v4l2"))
        watcher->watchFolder(QStringLiteral("/dev"));
#ifdef Q_OS_LINUX
    // USB microphones and headsets, whatever shows the cameras. (Sound servers add devices of their own,
    // Bluetooth ones for instance, without a node here.)
    if (QDir(QStringLiteral("/dev/snd")).exists() && folder.isEmpty())
        watcher->watchSoundFolder(QStringLiteral("/dev/snd"));
#endif
    else if (backendName == QLatin1String("avfoundation"))
        watcher->tick(DefaultPeriod);
    return watcher;
}

void DeviceWatcher::watchFolder(const QString &folder)
{
    if (!m_folder.isEmpty())
        m_watcher.removePath(m_folder);
    m_folder = folder;
    // Read after m_folder is set, since videoEntries() lists that folder. Names already present
    // become the baseline and cause no notice.
    m_entries = videoEntries();
    m_watcher.addPath(folder);
}

void DeviceWatcher::watchSoundFolder(const QString &folder)
{
    if (!m_soundFolder.isEmpty())
        m_soundWatcher.removePath(m_soundFolder);
    m_soundFolder = folder;
    m_soundEntries = soundEntries();
    m_soundWatcher.addPath(folder);
}

QSet<QString> DeviceWatcher::soundEntries() const
{
    const QStringList names =
        QDir(m_soundFolder)
            .entryList({QStringLiteral("pcm*")}, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    return QSet<QString>(names.cbegin(), names.cend());
}

void DeviceWatcher::tick(std::chrono::milliseconds period)
{
    m_ticker.start(period);
}

QSet<QString> DeviceWatcher::videoEntries() const
{
    // Device nodes are not regular files: QDir lists them only with QDir::System.
    const QStringList names = QDir(m_folder).entryList(
        {QStringLiteral("video*")}, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    return QSet<QString>(names.cbegin(), names.cend());
}

} // namespace camloom
