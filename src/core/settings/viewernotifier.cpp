#include "viewernotifier.h"

#include "log/loggingservice.h"
#include "platform/windowservice.h"
#include "storageservice.h"
#include "store/boxvalue.h"

#include <QPointer>

namespace camloom {

namespace {

const QString Tag = QStringLiteral("ViewerNotifier");

// Columns outside 1 to 5 can only come from a file this app did not write; a grid cannot use them.
std::optional<int> storedColumns(const StorageService &storage)
{
    const std::optional<qint64> columns = storage.getSetting<qint64>(SettingKeys::gridColumns.name);
    if (!columns || *columns < 1 || *columns > 5)
        return std::nullopt;
    return int(*columns);
}

} // namespace

ViewerNotifier::ViewerNotifier(StorageService *storage, WindowService *window, LoggingService *logging,
                               QObject *parent)
    : QObject(parent), m_storage(storage), m_window(window), m_logging(logging)
{
    connect(m_window, &WindowService::initialized, this, &ViewerNotifier::maybeApplyLoaded);
    // The window manager can leave full screen by itself (its own key, another program's request): the
    // record follows, or the next toggle would go the wrong way.
    connect(m_window, &WindowService::fullscreenChanged, this, [this](bool on) {
        if (on == m_state.fullscreen)
            return;
        ViewerSettings next = m_state;
        next.fullscreen = on;
        setState(next);
        saveInBackground();
    });
}

void ViewerNotifier::setState(const ViewerSettings &state)
{
    m_state = state;
    Q_EMIT stateChanged();
}

void ViewerNotifier::setAspectMode(AspectRatioMode mode)
{
    if (mode == m_aspectMode)
        return;
    m_aspectMode = mode;
    Q_EMIT aspectModeChanged();
}

void ViewerNotifier::loadFromStorage()
{
    namespace Keys = SettingKeys;
    ViewerSettings loaded;
    loaded.pinned = m_storage->getSetting<bool>(Keys::pinned.name).value_or(Keys::pinned.fallback.toBool());
    loaded.opacity =
        m_storage->getSetting<double>(Keys::opacity.name).value_or(Keys::opacity.fallback.toDouble());
    loaded.fullscreen =
        m_storage->getSetting<bool>(Keys::fullscreen.name).value_or(Keys::fullscreen.fallback.toBool());
    loaded.gridColumns = storedColumns(*m_storage);
    loaded.autoHideControls = m_storage->getSetting<bool>(Keys::autoHideControls.name)
                                  .value_or(Keys::autoHideControls.fallback.toBool());
    setState(loaded);
    m_loaded = true;
    maybeApplyLoaded();
}

// Loading and the window's start-up race each other; whichever finishes second applies the loaded pin
// and opacity, so a record that says "pinned" never sits over a window that is not.
void ViewerNotifier::maybeApplyLoaded()
{
    if (!m_loaded || m_appliedLoaded || !m_window->isInitialized())
        return;
    m_appliedLoaded = true;
    applyLoadedToWindow();
}

QCoro::Task<> ViewerNotifier::applyLoadedToWindow()
{
    QPointer<ViewerNotifier> self(this);
    const ViewerSettings loaded = m_state;
    // The window opens neither pinned nor translucent; only what differs needs a request.
    if (loaded.pinned) {
        const WindowReply reply = co_await m_window->setAlwaysOnTop(true);
        if (!self)
            co_return;
        if (!reply.ok())
            m_logging->error(Tag, QStringLiteral("Could not pin the window: ") + reply.error);
    }
    if (WindowService::limitOpacity(loaded.opacity) != WindowService::MaxOpacity) {
        const WindowReply reply = co_await m_window->setOpacity(loaded.opacity);
        if (!self)
            co_return;
        if (!reply.ok())
            m_logging->error(Tag, QStringLiteral("Could not set the window's opacity: ") + reply.error);
    }
    // Full screen is not restored at start (a window that opens over a whole, possibly different, screen
    // surprises more than it helps); the record takes the window's real state instead.
    const WindowReply full = co_await m_window->isFullscreen();
    if (!self || !full.ok() || full.value == m_state.fullscreen)
        co_return;
    ViewerSettings next = m_state;
    next.fullscreen = full.value;
    setState(next);
}

void ViewerNotifier::togglePin()
{
    togglePinAsync();
}

void ViewerNotifier::toggleFullscreen()
{
    toggleFullscreenAsync();
}

void ViewerNotifier::setOpacity(double opacity)
{
    setOpacityAsync(opacity);
}

QCoro::Task<bool> ViewerNotifier::togglePinAsync()
{
    QPointer<ViewerNotifier> self(this);
    ViewerSettings next = m_state;
    next.pinned = !next.pinned;
    setState(next);
    const WindowReply reply = co_await m_window->setAlwaysOnTop(next.pinned);
    if (!self)
        co_return false;
    if (!reply.ok()) {
        m_logging->error(Tag, QStringLiteral("Could not pin the window: ") + reply.error);
        co_return false;
    }
    const BoxResult saved = co_await save();
    co_return saved.ok();
}

QCoro::Task<bool> ViewerNotifier::toggleFullscreenAsync()
{
    QPointer<ViewerNotifier> self(this);
    const WindowReply toggled = co_await m_window->toggleFullscreen();
    if (!self)
        co_return false;
    if (!toggled.ok()) {
        m_logging->error(Tag, QStringLiteral("Could not switch full screen: ") + toggled.error);
        co_return false;
    }
    const WindowReply now = co_await m_window->isFullscreen();
    if (!self)
        co_return false;
    if (!now.ok()) {
        m_logging->error(Tag, QStringLiteral("Could not switch full screen: ") + now.error);
        co_return false;
    }
    // What the window reports, not the inverse of the record: a record out of step gets corrected.
    ViewerSettings next = m_state;
    next.fullscreen = now.value;
    setState(next);
    const BoxResult saved = co_await save();
    co_return saved.ok();
}

QCoro::Task<bool> ViewerNotifier::setOpacityAsync(double opacity)
{
    QPointer<ViewerNotifier> self(this);
    ViewerSettings next = m_state;
    next.opacity = opacity; // kept as given; the window service limits what reaches the window
    setState(next);
    const WindowReply reply = co_await m_window->setOpacity(opacity);
    if (!self)
        co_return false;
    if (!reply.ok()) {
        m_logging->error(Tag, QStringLiteral("Could not set the window's opacity: ") + reply.error);
        co_return false;
    }
    const BoxResult saved = co_await save();
    co_return saved.ok();
}

void ViewerNotifier::setGridColumns(const QVariant &columns)
{
    ViewerSettings next = m_state;
    if (BoxValue::isNull(columns))
        next.gridColumns = std::nullopt;
    else
        next.gridColumns = columns.toInt();
    setState(next);
    saveInBackground();
}

void ViewerNotifier::setAutoHideControls(bool on)
{
    ViewerSettings next = m_state;
    next.autoHideControls = on;
    setState(next);
    saveInBackground();
}

void ViewerNotifier::rotateGlobal(bool clockwise)
{
    m_globalRotation = ((m_globalRotation + (clockwise ? 90 : -90)) % 360 + 360) % 360;
    Q_EMIT globalRotationChanged();
}

QCoro::Task<BoxResult> ViewerNotifier::save()
{
    QPointer<ViewerNotifier> self(this);
    QPointer<StorageService> storage(m_storage);
    ++m_saving;
    const auto writesFor = [](const ViewerSettings &s) {
        const QVariant columns =
            s.gridColumns ? QVariant::fromValue(qint64(*s.gridColumns)) : BoxValue::null();
        return QList<std::pair<QString, QVariant>>{
            {SettingKeys::pinned.name, QVariant(s.pinned)},
            {SettingKeys::opacity.name, QVariant(s.opacity)},
            {SettingKeys::fullscreen.name, QVariant(s.fullscreen)},
            {SettingKeys::gridColumns.name, columns},
            {SettingKeys::autoHideControls.name, QVariant(s.autoHideControls)},
        };
    };
    ViewerSettings newest = m_state;
    const qsizetype keys = writesFor(newest).size();
    BoxResult result;
    for (qsizetype i = 0; i < keys; ++i) {
        if (!storage) {
            result =
                BoxResult::failure(BoxResult::Error::Closed, QStringLiteral("The settings are not open."));
            break;
        }
        // Every write takes the state as it is now. Saves started by quick changes overlap and resume in no
        // fixed order, so one started earlier may write a key after a later one; with the state of its own
        // start it would put back an older value.
        if (self)
            newest = self->m_state;
        const auto [key, value] = writesFor(newest)[i];
        result = co_await storage->setSetting(key, value);
        if (!result.ok())
            break;
    }
    if (self) {
        --m_saving;
        if (!result.ok())
            m_logging->error(Tag, QStringLiteral("Could not save the viewer settings: ") + result.message);
    }
    co_return result;
}

QCoro::Task<> ViewerNotifier::saveInBackground()
{
    co_await save();
}

} // namespace camloom
