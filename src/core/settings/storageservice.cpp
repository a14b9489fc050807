/*
 * Opens the four settings boxes, then routes typed reads and awaited writes to them. init() fills
 * the members only once all four have opened, and a non-null m_settings counts as ready; before
 * that, reads give defaults or nothing and writes return Closed. Each write first copies the box's
 * shared_ptr, so the box lives until the write ends. A failed init() result can go to
 * failureText() for the message and to moveAside(), after which init() can be tried again.
 * openBox() reuses the folder and io that init() kept.
 */
#include "storageservice.h"

#include "platform/documentsfolder.h"
#include "store/box.h"
#include "store/boxio.h"
#include "store/boxvalue.h"
#include "store/damagedcopies.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <qcoro/qcorofuture.h>

namespace camloom {

namespace {

BoxResult notOpen()
{
    return BoxResult::failure(BoxResult::Error::Closed, QStringLiteral("The settings are not open."));
}

} // namespace

StorageService::StorageService(QObject *parent) : QObject(parent) {}

StorageService::~StorageService() = default;

QString StorageService::boxFolder()
{
    const QString documents = documentsFolder();
    if (documents.isEmpty())
        return QString();
    QString folder = documents + QStringLiteral("/Camloom");
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

QString StorageService::failureText(const BoxResult &result)
{
    // Checked first because a locked file is in use by a running instance: the text must not
    // suggest moving it.
    if (result.error == BoxResult::Error::Locked)
        return QStringLiteral("Camloom is already running (its settings in %1 are in use).")
            .arg(QDir::toNativeSeparators(boxFolder()));
    QString text = QStringLiteral("Camloom cannot open its settings: %1").arg(result.message);
    if (!canMoveAside(result))
        return text;
    // Closes the message before the advice is added, without doubling a full stop: "Bad header"
    // becomes "Bad header. Move ...", and "Bad header." reads the same.
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text + QStringLiteral(" Move %1 aside (rename or remove it) to start with default settings.")
                      .arg(QDir::toNativeSeparators(result.path));
}

bool StorageService::canMoveAside(const BoxResult &result)
{
    if (result.ok() || result.error == BoxResult::Error::Locked || result.path.isEmpty())
        return false;
    // exists() follows links and is false for one whose target is gone, yet such a link still
    // occupies the name; isSymLink() catches it.
    const QFileInfo file(result.path);
    return file.exists() || file.isSymLink();
}

BoxResult StorageService::moveAside(const BoxResult &failure, BoxIo *io)
{
    if (!canMoveAside(failure))
        return BoxResult::failure(BoxResult::Error::Io, QStringLiteral("There is no file to move aside."));
    return DamagedCopies::moveAside(failure.path, io ? io : BoxIo::standard());
}

BoxResult StorageService::init()
{
    return init(boxFolder());
}

BoxResult StorageService::init(const QString &folder, BoxIo *io)
{
    // The order matters: the boxes are handed to the members by index below, so boxes() must list
    // settings, camera configs and themes in that order, with the network cameras fourth.
    const QStringList names = SettingKeys::boxes() + QStringList{SettingKeys::NetworkCamerasBox};
    // Held locally until all are open. If the third fails, the return destroys the first two and
    // the members stay as they were.
    std::shared_ptr<Box> boxes[4];
    for (int i = 0; i < 4; ++i) {
        Box::Opened box = Box::open(folder, names[i], io);
        if (!box.result.ok())
            return box.result;
        boxes[i] = std::move(box.box);
    }
    // The files are 0600 already; the folder's listing (which cameras, when recorded) is private too.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_settings = std::move(boxes[0]);
    m_cameraConfigs = std::move(boxes[1]);
    m_themes = std::move(boxes[2]);
    m_networkCameras = std::move(boxes[3]);
    // Folder and io are set before opened() is emitted, so a slot may call openBox() right away.
    // The io is not owned and must stay valid as long as boxes may be opened with it.
    m_folder = folder;
    m_io = io;
    Q_EMIT opened();
    return {};
}

QVariant StorageService::storedSetting(const QString &key) const
{
    return m_settings ? m_settings->get(key) : QVariant();
}

QCoro::Task<BoxResult> StorageService::setSetting(const QString &key, const QVariant &value)
{
    if (!m_settings)
        co_return notOpen();
    // The box outlives this call even if the service went away meanwhile.
    const std::shared_ptr<Box> box = m_settings;
    const BoxKey boxKey(key);
    const BoxResult result = co_await box->put(boxKey, value);
    co_return result;
}

QHash<QString, BoxMap> StorageService::cameraConfigMaps() const
{
    QHash<QString, BoxMap> maps;
    if (!m_cameraConfigs)
        return maps;
    for (const BoxKey &key : m_cameraConfigs->keys()) {
        const QVariant value = m_cameraConfigs->get(key);
        // Anything else under a key is not ours to read; it stays as it is.
        if (!key.isInteger() && value.metaType() == QMetaType::fromType<BoxMap>())
            maps.insert(key.text(), value.value<BoxMap>());
    }
    return maps;
}

QCoro::Task<BoxResult> StorageService::setCameraConfigMap(QString key, BoxMap map)
{
    if (!m_cameraConfigs)
        co_return notOpen();
    const std::shared_ptr<Box> box = m_cameraConfigs;
    const BoxResult result = co_await box->put(BoxKey(key), QVariant::fromValue(map));
    co_return result;
}

QCoro::Task<BoxResult> StorageService::saveThemePrefs(QVariantMap prefs)
{
    if (!m_themes)
        co_return notOpen();
    const std::shared_ptr<Box> box = m_themes;
    // Table keys come first, and only those present in prefs; the loop after it adds the rest in
    // the map's sorted order. The contains() check keeps a key from being written twice.
    QStringList order;
    for (const SettingKey &key : SettingKeys::theme()) {
        if (prefs.contains(key.name))
            order.append(key.name);
    }
    for (auto it = prefs.cbegin(); it != prefs.cend(); ++it) {
        if (!order.contains(it.key()))
            order.append(it.key());
    }
    // One batch, taken into memory at once: saves awaited key by key could interleave, and an earlier
    // save's last keys would then land over a later one's.
    QList<BoxWrite> writes;
    for (const QString &name : order)
        writes.append(BoxWrite{BoxKey(name), prefs.value(name)});
    const BoxResult result = co_await box->putAll(writes);
    co_return result;
}

QVariantMap StorageService::getAllThemePrefs() const
{
    QVariantMap prefs;
    for (const SettingKey &key : SettingKeys::theme())
        prefs.insert(key.name, value(key));
    return prefs;
}

std::shared_ptr<Box> StorageService::openBox(const QString &name, BoxResult *failure)
{
    // A second request for a name shares the box already open instead of opening its file again.
    // An unknown name yields a null pointer and falls through.
    if (const std::shared_ptr<Box> open = m_ownBoxes.value(name))
        return open;
    if (!isReady()) {
        if (failure)
            *failure =
                BoxResult::failure(BoxResult::Error::Closed, QStringLiteral("The settings are not open."));
        return nullptr;
    }
    Box::Opened box = Box::open(m_folder, name, m_io);
    if (!box.result.ok()) {
        if (failure)
            *failure = box.result;
        return nullptr;
    }
    // Only a successful open is remembered, so a failed one is tried afresh on the next call.
    m_ownBoxes.insert(name, box.box);
    return box.box;
}

// Knows only the two boxes read through the key table; for another name value() gets null and
// returns the key's default.
Box *StorageService::boxNamed(const QString &name) const
{
    if (name == SettingKeys::SettingsBox)
        return m_settings.get();
    if (name == SettingKeys::ThemesBox)
        return m_themes.get();
    return nullptr;
}

QVariant StorageService::value(const SettingKey &key) const
{
    const Box *box = boxNamed(key.box);
    const QVariant stored = box ? box->get(key.name) : QVariant();
    // Types must match exactly and nothing is converted: a bool key holding the string "true"
    // gives its default. A missing entry has no valid type and so takes the same path.
    return stored.metaType() == key.type ? stored : key.fallback;
}

} // namespace camloom
