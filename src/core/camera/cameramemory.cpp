/*
 * Carries the grid between the notifier's state, which names cameras by id, and the settings,
 * which name them by stable key. start() loads the stored values and then listens to stateChanged;
 * the first finished listing with devices leads to restore(), later changes run
 * switchOnReturningCameras() and then write(). m_remembered is both the list that is stored and
 * the guide to where absent cameras belong, so a returning camera must be placed before the list
 * is rewritten. m_applying is set while this class changes the notifier itself, since those calls
 * emit stateChanged before they return.
 */
#include "cameramemory.h"

#include "cameranotifier.h"
#include "settings/settingkeys.h"
#include "settings/storageservice.h"

#include <QSet>

#include <functional>

namespace camloom {

namespace {

QSet<QString> presentKeys(const CameraState &state)
{
    QSet<QString> keys;
    for (const CameraDevice &device : state.devices) {
        if (device.isFFmpegDevice())
            keys.insert(device.key());
    }
    return keys;
}

QString idForKey(const CameraState &state, const QString &key)
{
    // Ids are looked up afresh in the listing at hand and not kept here. A key that no listed
    // ffmpeg device has gives an empty id, which callers take as "away".
    for (const CameraDevice &device : state.devices) {
        if (device.isFFmpegDevice() && device.key() == key)
            return device.id;
    }
    return {};
}

// Where an item that sat at `at` in `order` goes into `placed`: right after the nearest item before it in
// `order` that `placed` holds, or first when there is none.
qsizetype placeFor(const QStringList &order, qsizetype at, const QStringList &placed,
                   const std::function<QString(const QString &)> &toPlaced)
{
    // With order A, B, C, D and placed A, D, item C (at 2) first looks for B, which is missing,
    // then finds A at 0 and gets place 1: A, C, D.
    for (qsizetype before = at - 1; before >= 0; --before) {
        const qsizetype found = placed.indexOf(toPlaced(order.at(before)));
        if (found >= 0)
            return found + 1;
    }
    return 0;
}

} // namespace

CameraMemory::CameraMemory(CameraNotifier *cameras, StorageService *storage, QObject *parent)
    : QObject(parent), m_cameras(cameras), m_storage(storage)
{
}

std::optional<CameraState::GridLayout> CameraMemory::layoutNamed(const QString &name)
{
    // Comparing against gridLayoutName() keeps the text forms in one place. A layout missing from
    // this list is still stored by write() but not restored.
    for (const CameraState::GridLayout layout :
         {CameraState::GridLayout::Auto, CameraState::GridLayout::Grid1x1, CameraState::GridLayout::Grid2x2,
          CameraState::GridLayout::Grid3x3, CameraState::GridLayout::Grid4x4}) {
        if (CameraState::gridLayoutName(layout) == name)
            return layout;
    }
    return std::nullopt;
}

void CameraMemory::start()
{
    // m_started stays false while the storage is not ready, so a later call can still do the work;
    // after that, further calls do nothing and stateChanged is connected once.
    if (m_started || !m_storage->isReady())
        return;
    m_started = true;
    m_enabled = m_storage->value(SettingKeys::rememberCameras).toBool();
    m_remembered = m_storage->value(SettingKeys::rememberedCameras).toStringList();
    m_layoutName = m_storage->value(SettingKeys::rememberedGridLayout).toString();
    m_expandedKey = m_storage->value(SettingKeys::rememberedExpandedCamera).toString();
    Q_EMIT enabledChanged();
    connect(m_cameras, &CameraNotifier::stateChanged, this, &CameraMemory::onStateChanged);
    onStateChanged(); // discovery may be over already
}

void CameraMemory::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (m_storage->isReady())
        m_storage->setSetting(SettingKeys::rememberCameras.name, enabled);
    Q_EMIT enabledChanged();
    // Clearing first drops absent cameras left from before the memory was off; write() would
    // otherwise merge them back in. Before the first listing nothing is written, as restore()
    // still has to use the loaded values.
    if (enabled && m_restored) {
        m_remembered.clear();
        write();
    }
}

void CameraMemory::onStateChanged()
{
    // Without this, the first call in restore() would lead to write() while the old grid is still
    // shown, and m_expandedKey would be overwritten before restore() reads it.
    if (m_applying)
        return;
    const CameraState &state = m_cameras->state();
    if (!m_restored) {
        // Ids mean nothing before the first listing: wait for it.
        if (state.isLoading || state.devices.isEmpty())
            return;
        m_restored = true;
        // Recorded even when the memory is off. It is the baseline that tells a camera that came
        // back from one that was there all along.
        m_lastDeviceKeys = presentKeys(state);
        if (m_enabled)
            restore();
        return;
    }
    if (!m_enabled)
        return;
    // Must come before write(): a camera that has just returned is present but not yet active, and
    // write() would take that for switched off by the user and forget it.
    switchOnReturningCameras();
    write();
}

void CameraMemory::restore()
{
    if (m_remembered.isEmpty() && m_layoutName.isEmpty() && m_expandedKey.isEmpty()) {
        write(); // a first run: remember what is shown (the demo cameras, for one)
        return;
    }
    const CameraState &state = m_cameras->state();
    QStringList ids;
    for (const QString &key : std::as_const(m_remembered)) {
        const QString id = idForKey(state, key);
        if (!id.isEmpty() && !ids.contains(id))
            ids.append(id);
    }
    // Nothing is written after applying, so m_remembered still holds the absent cameras for later
    // listings.
    m_applying = true;
    if (const std::optional<CameraState::GridLayout> layout = layoutNamed(m_layoutName))
        m_cameras->setGridLayout(*layout);
    m_cameras->setActiveCameras(ids);
    const QString expanded = idForKey(m_cameras->state(), m_expandedKey);
    // toggleExpanded() closes a camera that is already expanded, hence the comparison. A camera
    // that did not make it into the grid is not expanded either.
    if (!expanded.isEmpty() && ids.contains(expanded) && m_cameras->state().expandedId() != expanded)
        m_cameras->toggleExpanded(expanded);
    m_applying = false;
}

void CameraMemory::switchOnReturningCameras()
{
    const CameraState &state = m_cameras->state();
    const QSet<QString> present = presentKeys(state);
    if (present == m_lastDeviceKeys)
        return;
    const QSet<QString> before = m_lastDeviceKeys;
    m_lastDeviceKeys = present;
    QStringList ids = state.activeCameraIds;
    bool changed = false;
    const auto idOf = [&state](const QString &key) { return idForKey(state, key); };
    for (qsizetype at = 0; at < m_remembered.size(); ++at) {
        const QString &key = m_remembered.at(at);
        if (!present.contains(key) || before.contains(key))
            continue; // still away, or was there all along (then the user's choice stands)
        const QString id = idOf(key);
        if (id.isEmpty() || ids.contains(id))
            continue;
        // Earlier returns are already in ids when later ones are placed. With A, B, C remembered
        // and only C active, A goes to 0 and B then to 1, which gives A, B, C.
        ids.insert(placeFor(m_remembered, at, ids, idOf), id);
        changed = true;
    }
    if (!changed)
        return;
    m_applying = true;
    m_cameras->setActiveCameras(ids);
    m_applying = false;
}

QStringList CameraMemory::keysOf(const QStringList &ids) const
{
    const CameraState &state = m_cameras->state();
    QStringList keys;
    for (const QString &id : ids) {
        // Ids without a listed device drop out here, so an active camera that is away reaches the
        // stored list only through the merge in write().
        if (const std::optional<CameraDevice> device = state.device(id); device && device->isFFmpegDevice())
            keys.append(device->key());
    }
    return keys;
}

void CameraMemory::write()
{
    if (!m_storage->isReady())
        return;
    const CameraState &state = m_cameras->state();
    const QSet<QString> present = presentKeys(state);
    QStringList keys = keysOf(state.activeCameraIds);
    // Remembered cameras that are away keep their places among the others.
    const auto same = [](const QString &key) { return key; };
    for (qsizetype at = 0; at < m_remembered.size(); ++at) {
        const QString &key = m_remembered.at(at);
        // A network camera is listed whenever it exists: absent, it was removed, and its id never returns.
        if (present.contains(key) || keys.contains(key) || CameraDevice::isNetworkId(key))
            continue;
        // With A, B, C remembered, B unplugged and the grid now C, A, keys starts as C, A; B
        // follows its old neighbour A and the result is C, A, B.
        keys.insert(placeFor(m_remembered, at, keys, same), key);
    }
    // The first write stores all three values even if they equal the loaded ones; later writes
    // store only what differs, as stateChanged also comes for unrelated changes.
    if (keys != m_remembered || !m_wroteOnce) {
        m_remembered = keys;
        m_storage->setSetting(SettingKeys::rememberedCameras.name, keys);
    }
    const QString layout = CameraState::gridLayoutName(state.gridLayout);
    if (layout != m_layoutName || !m_wroteOnce) {
        m_layoutName = layout;
        m_storage->setSetting(SettingKeys::rememberedGridLayout.name, layout);
    }
    const std::optional<CameraDevice> expandedDevice = state.device(state.expandedId());
    // Unlike the active cameras, an expanded camera that is no longer listed is not kept: its key
    // becomes empty.
    const QString expanded = expandedDevice ? expandedDevice->key() : QString();
    if (expanded != m_expandedKey || !m_wroteOnce) {
        m_expandedKey = expanded;
        m_storage->setSetting(SettingKeys::rememberedExpandedCamera.name, expanded);
    }
    m_wroteOnce = true;
}

} // namespace camloom
