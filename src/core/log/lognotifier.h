/*
 * Holds a snapshot of the log for views, as a state record and as a list model. Both are refilled
 * together from the service's entries, and stateChanged() follows once they agree.
 */
#pragma once

#include "logentry.h"
#include "loglistmodel.h"

#include <QObject>

namespace camloom {

class LoggingService;

struct LogState
{
    Q_GADGET
    Q_PROPERTY(int count READ count CONSTANT)

public:
    QList<LogEntry> entries;
    int count() const { return int(entries.size()); }
};

// Mirrors the kept log into a state record for the About tab.
class LogNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(camloom::LogState state READ state NOTIFY stateChanged)
    Q_PROPERTY(int count READ count NOTIFY stateChanged)
    Q_PROPERTY(camloom::LogListModel *entries READ model CONSTANT)

public:
    explicit LogNotifier(LoggingService *service, QObject *parent = nullptr);

    const LogState &state() const { return m_state; }
    int count() const { return m_state.count(); }
    // The model stays the same object for the notifier's lifetime; only its rows change.
    LogListModel *model() { return &m_model; }

    Q_INVOKABLE QString exportText() const;
    // Empties the snapshot itself, because the service emits nothing when cleared.
    Q_INVOKABLE void clear();

Q_SIGNALS:
    void stateChanged();

private:
    void setState(LogState state);

    LoggingService *m_service;
    LogState m_state;
    LogListModel m_model;
};

} // namespace camloom
