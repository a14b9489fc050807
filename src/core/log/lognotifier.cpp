#include "lognotifier.h"

#include "loggingservice.h"

namespace camloom {

LogNotifier::LogNotifier(LoggingService *service, QObject *parent) : QObject(parent), m_service(service)
{
    // Start from what the log already holds, so a late-created notifier never shows "0 entries" while
    // the export shows a full log.
    setState(LogState{service->entries()});
    // The arriving entry only triggers the copy: a burst shows in full with the first delivery.
    connect(service, &LoggingService::entryLogged, this,
            [this] { setState(LogState{m_service->entries()}); });
}

QString LogNotifier::exportText() const
{
    return m_service->exportText();
}

void LogNotifier::clear()
{
    m_service->clear();
    setState(LogState{});
}

void LogNotifier::setState(LogState state)
{
    m_state = std::move(state);
    m_model.setEntries(m_state.entries);
    Q_EMIT stateChanged();
}

} // namespace camloom
