#pragma once

#include "camera/device/cameradevice.h"
#include "networkaddress.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace camloom {

class StorageService;

// One network camera as kept: its own id (also its stable key in the remembered grid, so a changed
// address keeps its place), the name the user gave it, and its address as checked, secrets included.
struct NetworkCamera
{
    QString id;
    QString name;
    NetworkAddress address;
    // A second, smaller stream of the same camera for grid tiles; the main one serves everything else.
    std::optional<NetworkAddress> small = {};

    // As listed among the devices: nothing in it names the address.
    CameraDevice device() const;
    // The small stream as a device of its own; nothing for a camera without one.
    std::optional<CameraDevice> smallDevice() const;
};

// The network cameras, in the box "network_cameras": one entry per camera, keyed by its id, holding a
// map of "name", "address" and, for a camera with a small stream, "small". Entries that do not read as a
// camera with a valid address are skipped; a "small" that does not read as an address is ignored. Fields
// this version does not know (a newer version's) are kept when an entry is written again.
// Reads come from the box's memory; every change is one write, awaited by the caller.
class NetworkCameraStore : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype MaxNameLength = 100;

    explicit NetworkCameraStore(StorageService *storage, QObject *parent = nullptr);

    // In the order they were added.
    QList<NetworkCamera> cameras() const;
    std::optional<NetworkCamera> find(const QString &id) const;
    QList<CameraDevice> devices() const;

    // What add() and update() say about a name or an address before anything is saved; empty when fine.
    static QString checkName(const QString &name);

    struct Outcome
    {
        QString id;    // the camera's id, also after an update
        QString error; // empty on success
        bool ok() const { return error.isEmpty(); }
    };
    // small: the small stream's address, or "" for none.
    QCoro::Task<Outcome> add(QString name, QString address, QString small = {});
    QCoro::Task<Outcome> update(QString id, QString name, QString address, QString small = {});
    QCoro::Task<Outcome> remove(QString id);

Q_SIGNALS:
    // The list changed: a camera came, went, or got another name.
    void changed();
    // A camera got another address: a capture that runs should read the new one.
    void addressChanged(const QString &id);
    // A camera's small stream came, went or got another address.
    void smallStreamChanged(const QString &id);

private:
    QString newId() const;
    QCoro::Task<Outcome> write(QString id, QString name, NetworkAddress address,
                               std::optional<NetworkAddress> small);
    // The small stream's address checked: nothing for "", or why it is refused.
    static std::optional<NetworkAddress> parseSmall(const QString &small, QString &error);

    StorageService *m_storage;
};

} // namespace camloom
