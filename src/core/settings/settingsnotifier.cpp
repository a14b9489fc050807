#include "settingsnotifier.h"

#include "storageservice.h"

#include <QPointer>

namespace camloom {

SettingsNotifier::SettingsNotifier(StorageService *storage, QObject *parent)
    : QObject(parent), m_storage(storage)
{
}

void SettingsNotifier::loadFromStorage()
{
    AppSettings loaded;
    loaded.autoLaunch = m_storage->value(SettingKeys::autoLaunch).toBool();
    loaded.minimizeToTray = m_storage->value(SettingKeys::minimizeToTray).toBool();
    loaded.autoUpdate = m_storage->value(SettingKeys::autoUpdate).toBool();
    setState(loaded);
}

void SettingsNotifier::setAutoUpdate(bool on)
{
    QCoro::connect(setAutoUpdateAsync(on), this, [](const BoxResult &) {});
}

QCoro::Task<BoxResult> SettingsNotifier::setAutoUpdateAsync(bool on)
{
    setState(m_state.copyWith(on));
    co_return co_await m_storage->setSetting(SettingKeys::autoUpdate.name, on);
}

void SettingsNotifier::setState(const AppSettings &state)
{
    m_state = state;
    Q_EMIT stateChanged();
}

} // namespace camloom
