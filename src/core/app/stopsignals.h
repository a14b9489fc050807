#pragma once

#include <QObject>

class QSocketNotifier;

namespace camloom {

// Turns SIGINT and SIGTERM into a Qt signal on the event loop (the handler only writes one byte to a
// pipe). The previous handlers come back when the object goes.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    bool isReceived() const { return m_received != 0; }
    int received() const { return m_received; }

Q_SIGNALS:
    void stopRequested(int signalNumber);

private:
    QSocketNotifier *m_notifier = nullptr;
    int m_received = 0;
};

} // namespace camloom
