#pragma once

#include "camera/network/networkaddress.h"
#include "camerasource.h"
#include "streaminfo.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <optional>

namespace camloom {

class NetworkCameraStore;

// A camera the user added by its address. It sends what it was set up to send (no capture modes), is
// recorded and snapshotted from its live capture unless its kind knows better, and can be asked what its
// stream carries before it is added (the form's test).
class NetworkSource : public QObject, public CameraSource
{
    Q_OBJECT

public:
    // Giving up on a connection, or a wait for data, after this.
    static constexpr std::chrono::milliseconds DefaultTimeout{5000};

    NetworkSource(LoggingService *log, const QString &logTag, QObject *parent = nullptr);

    void setStore(const NetworkCameraStore *store);
    const NetworkCameraStore *store() const;
    std::optional<NetworkAddress> address(const QString &id) const;
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // Connects once and reads what the stream carries.
    virtual QCoro::Task<StreamInfo> probe(NetworkAddress address) = 0;
    // Forgets what was learnt of a camera's stream (its address changed).
    virtual void forget(const QString &id) { Q_UNUSED(id); }

    bool hasCaptureModes() const override { return false; }
    bool slowFirstPicture() const override { return true; }
    QCoro::Task<QList<CaptureMode>> captureModes(CameraDevice device) const override;
    SnapshotPlan snapshotPlan(const CameraDevice &device) const override;

    static QString removedError();

protected:
    LoggingService *m_log;
    QString m_tag;
    QPointer<const NetworkCameraStore> m_store;
    std::chrono::milliseconds m_timeout = DefaultTimeout;
};

} // namespace camloom
