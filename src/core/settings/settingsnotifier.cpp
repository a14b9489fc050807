/*
 * Keeps the current settings in m_state and hands each change first to listeners, then to the
 * storage. The plain setters start the Async coroutines and drop their result; a coroutine runs at
 * once up to its first wait, so the new state is published before the setter returns. Loading
 * while the boxes are closed publishes the defaults.
 */
#include "settingsnotifier.h"

#include "rendererchoice.h"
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
    const QString renderer = m_storage->value(SettingKeys::renderer).toString();
    // The table read checks only the type, so a stored string such as "cpu" gets this far; it is
    // replaced in memory and the entry itself stays.
    loaded.renderer =
        RendererChoice::preferenceNamed(renderer) ? renderer : SettingKeys::renderer.fallback.toString();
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

void SettingsNotifier::setRenderer(const QString &name)
{
    QCoro::connect(setRendererAsync(name), this, [](const BoxResult &) {});
}

// Taken by value: the write may outlast the caller's string, and this copy lives until the
// coroutine ends.
QCoro::Task<BoxResult> SettingsNotifier::setRendererAsync(QString name)
{
    if (!RendererChoice::preferenceNamed(name))
        co_return BoxResult::failure(BoxResult::Error::Unsupported,
                                     QStringLiteral("Unknown renderer: ") + name);
    AppSettings next = m_state;
    next.renderer = name;
    setState(next);
    co_return co_await m_storage->setSetting(SettingKeys::renderer.name, name);
}

void SettingsNotifier::setState(const AppSettings &state)
{
    m_state = state;
    Q_EMIT stateChanged();
}

} // namespace camloom
