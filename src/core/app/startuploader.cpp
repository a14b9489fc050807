/*
 * Loads the stored preferences in one pass from the event loop, then may leave an update check
 * running behind it. The loaded signal does not wait for that check, which is still in its delay
 * by then. The parts are borrowed pointers used without a null check, so they must be set and
 * alive when loading runs.
 */
#include "startuploader.h"

#include "appearance/themenotifier.h"
#include "audio/audionotifier.h"
#include "settings/settingsnotifier.h"
#include "settings/storageservice.h"
#include "settings/viewernotifier.h"
#include "updates/updateprompter.h"
#include "updates/updateservice.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace camloom {

StartupLoader::StartupLoader(const Parts &parts, std::chrono::milliseconds updateDelay, QObject *parent)
    : QObject(parent), m_parts(parts), m_updateDelay(updateDelay)
{
}

void StartupLoader::start(QObject *root)
{
    if (m_started)
        return;
    m_started = true;
    m_root = root;
    // With this object as context, the queued call is dropped if the loader is destroyed first.
    QTimer::singleShot(0, this, &StartupLoader::load);
}

void StartupLoader::load()
{
    // The update decision reads the app settings, so they are loaded before it.
    m_parts.theme->loadFromPrefs(m_parts.storage->getAllThemePrefs());
    m_parts.viewer->loadFromStorage();
    m_parts.settings->loadFromStorage();
    m_parts.audio->requestLoadDevices();
    maybeCheckForUpdates();
    m_loaded = true;
    Q_EMIT loaded();
}

void StartupLoader::maybeCheckForUpdates()
{
    if (!m_parts.settings->state().autoUpdate)
        return;
    m_updateScheduled = true;
    // Not awaited: the coroutine runs up to its sleep, then carries on from the event loop.
    checkForUpdatesLater();
}

QCoro::Task<> StartupLoader::checkForUpdatesLater()
{
    QPointer<UpdateService> service(m_parts.updates->createService());
    // Either object can be deleted during the sleep, so no member is touched afterwards until this
    // pointer has been checked.
    QPointer<StartupLoader> self(this);
    co_await QCoro::sleepFor(m_updateDelay);
    if (!self || !service)
        co_return;
    // The interface may have closed meanwhile: then there is nobody to tell, and no check.
    if (m_root)
        co_await service->checkOnStartup(m_root);
    // Checked again because the service may have gone while its check was awaited.
    if (service)
        service->deleteLater();
}

} // namespace camloom
