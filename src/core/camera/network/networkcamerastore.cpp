/*
 * Keeps network cameras as maps in a settings box and turns them back into checked cameras on each
 * read. Nothing is cached: cameras() parses the whole box anew, and find() and devices() are built
 * on it. add() and update() make the same checks and then share write(), which emits changed()
 * once the box has accepted the entry. The changes are coroutines, so they take their strings by
 * value, hold the box by shared pointer and check a QPointer before they emit, since the store may
 * be destroyed while they wait.
 */
#include "networkcamerastore.h"

#include "settings/storageservice.h"
#include "store/box.h"
#include "store/boxvalue.h"

#include <QDateTime>
#include <QPointer>
#include <QRandomGenerator>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace camloom {

namespace {

const QString NameField = QStringLiteral("name");
const QString AddressField = QStringLiteral("address");
const QString AddedField = QStringLiteral("added");
const QString SmallField = QStringLiteral("small");

// Searches the entries in order and returns the first whose key is a string equal to name. A value
// that is no map, or a map without that key, gives an invalid QVariant, which callers detect by
// its type.
QVariant field(const QVariant &value, const QString &name)
{
    if (value.metaType() == QMetaType::fromType<BoxMap>()) {
        for (const auto &[key, entry] : value.value<BoxMap>().entries) {
            if (key.metaType() == QMetaType::fromType<QString>() && key.toString() == name)
                return entry;
        }
    }
    return {};
}

// Does not convert: a number stored under the name reads as empty, just like a missing field. For
// "name" and "address" that makes cameras() skip the entry.
QString textField(const QVariant &value, const QString &name)
{
    const QVariant entry = field(value, name);
    return entry.metaType() == QMetaType::fromType<QString>() ? entry.toString() : QString();
}

QString notOpen()
{
    return QStringLiteral("The settings are not open");
}

} // namespace

CameraDevice NetworkCamera::device() const
{
    CameraDevice device;
    device.id = id;
    device.name = name;
    device.stableKey = id;
    device.source = address.source();
    device.subtitle = address.subtitle();
    return device;
}

std::optional<CameraDevice> NetworkCamera::smallDevice() const
{
    if (!small)
        return std::nullopt;
    CameraDevice device;
    device.id = CameraDevice::smallStreamId(id);
    device.name = name;
    // The small stream has a key of its own, derived from the camera's id, so the two devices are
    // never taken for one another.
    device.stableKey = device.id;
    device.source = small->source();
    device.subtitle = small->subtitle();
    return device;
}

NetworkCameraStore::NetworkCameraStore(StorageService *storage, QObject *parent)
    : QObject(parent), m_storage(storage)
{
}

QList<NetworkCamera> NetworkCameraStore::cameras() const
{
    const Box *box = m_storage->networkCamerasBox();
    if (!box)
        return {};
    QList<QPair<qint64, NetworkCamera>> found;
    for (const BoxKey &key : box->keys()) {
        // Keys are tested before the value is read: an integer key, or text that is not a network
        // id, cannot be a camera of this list.
        if (key.isInteger() || !CameraDevice::isNetworkId(key.text()))
            continue;
        const QVariant value = box->get(key);
        NetworkCamera camera{key.text(), textField(value, NameField),
                             NetworkAddress::parse(textField(value, AddressField))};
        // Stored values go through the same checks as typed ones, so an entry altered elsewhere
        // cannot bring in an address that add() would refuse.
        if (!checkName(camera.name).isEmpty() || !camera.address.isValid())
            continue;
        if (const QString small = textField(value, SmallField); !small.isEmpty()) {
            const NetworkAddress parsed = NetworkAddress::parse(small);
            if (parsed.isValid())
                camera.small = parsed;
        }
        // An entry without a usable time counts as 0 and sorts to the front. The sort is stable,
        // so entries with equal times stay in the order in which the box gave its keys.
        const QVariant added = field(value, AddedField);
        found.append(
            {added.metaType() == QMetaType::fromType<qint64>() ? added.toLongLong() : 0, std::move(camera)});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<NetworkCamera> cameras;
    for (auto &entry : found)
        cameras.append(std::move(entry.second));
    return cameras;
}

std::optional<NetworkCamera> NetworkCameraStore::find(const QString &id) const
{
    // Searches what cameras() accepts, not the raw box: an entry skipped there is not found here,
    // so update() refuses it. remove() asks the box itself and can still delete such an entry.
    for (NetworkCamera &camera : cameras()) {
        if (camera.id == id)
            return std::move(camera);
    }
    return std::nullopt;
}

QList<CameraDevice> NetworkCameraStore::devices() const
{
    QList<CameraDevice> devices;
    for (const NetworkCamera &camera : cameras())
        devices.append(camera.device());
    return devices;
}

QString NetworkCameraStore::checkName(const QString &name)
{
    // Length and characters are judged after trimming, and add() and update() save the trimmed
    // name too. A tab at either end is therefore dropped, while one in the middle is refused.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Enter a name for the camera");
    if (trimmed.size() > MaxNameLength)
        return QStringLiteral("The name is too long (at most %1 characters)").arg(MaxNameLength);
    for (const QChar c : trimmed) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("The name cannot hold control characters");
    }
    return {};
}

QString NetworkCameraStore::newId() const
{
    const Box *box = m_storage->networkCamerasBox();
    for (;;) {
        // The upper bound is exclusive, so the number runs from 100000 to ffffff in hexadecimal
        // and has six digits without padding. An id already in the box is drawn again. With no box
        // there is nothing to compare with and the first draw is returned; write() then reports
        // that the settings are not open.
        const QString id = CameraDevice::NetworkIdPrefix +
                           QString::number(QRandomGenerator::global()->bounded(0x100000, 0x1000000), 16);
        if (!box || !box->contains(BoxKey(id)))
            return id;
    }
}

// An empty optional has two meanings, "none wanted" and "refused", and only error tells them
// apart. Callers pass in an empty string and must test it before they use the result, because
// error is left untouched on success.
std::optional<NetworkAddress> NetworkCameraStore::parseSmall(const QString &small, QString &error)
{
    if (small.trimmed().isEmpty())
        return std::nullopt;
    const NetworkAddress parsed = NetworkAddress::parse(small.trimmed());
    if (!parsed.isValid()) {
        error = QStringLiteral("Small stream: ") + parsed.error();
        return std::nullopt;
    }
    return parsed;
}

QCoro::Task<NetworkCameraStore::Outcome> NetworkCameraStore::add(QString name, QString address, QString small)
{
    // Everything is checked before write() is reached, so a refused name, address or small stream
    // leaves the box as it was.
    if (const QString problem = checkName(name); !problem.isEmpty())
        co_return Outcome{{}, problem};
    const NetworkAddress parsed = NetworkAddress::parse(address);
    if (!parsed.isValid())
        co_return Outcome{{}, parsed.error()};
    QString smallError;
    const std::optional<NetworkAddress> smallParsed = parseSmall(small, smallError);
    if (!smallError.isEmpty())
        co_return Outcome{{}, smallError};
    co_return co_await write(newId(), name.trimmed(), parsed, smallParsed);
}

QCoro::Task<NetworkCameraStore::Outcome> NetworkCameraStore::update(QString id, QString name, QString address,
                                                                    QString small)
{
    // Read before the write: afterwards the box holds the new addresses, and there would be
    // nothing left to compare them with.
    const std::optional<NetworkCamera> before = find(id);
    if (!before)
        co_return Outcome{id, QStringLiteral("There is no network camera with the id ") + id};
    if (const QString problem = checkName(name); !problem.isEmpty())
        co_return Outcome{id, problem};
    const NetworkAddress parsed = NetworkAddress::parse(address);
    if (!parsed.isValid())
        co_return Outcome{id, parsed.error()};
    QString smallError;
    const std::optional<NetworkAddress> smallParsed = parseSmall(small, smallError);
    if (!smallError.isEmpty())
        co_return Outcome{id, smallError};
    QPointer<NetworkCameraStore> self(this);
    const Outcome outcome = co_await write(id, name.trimmed(), parsed, smallParsed);
    const auto smallText = [](const std::optional<NetworkAddress> &a) { return a ? a->text() : QString(); };
    // Compares the normalised text, so a rename alone, or the same address typed with an
    // upper-case scheme, does not disturb a running capture. By now write() has already emitted
    // changed(), so listeners hear of the list first and of the address second.
    if (self && outcome.ok() && before->address.text() != parsed.text())
        Q_EMIT addressChanged(id);
    if (self && outcome.ok() && smallText(before->small) != smallText(smallParsed))
        Q_EMIT smallStreamChanged(id);
    co_return outcome;
}

QCoro::Task<NetworkCameraStore::Outcome> NetworkCameraStore::write(QString id, QString name,
                                                                   NetworkAddress address,
                                                                   std::optional<NetworkAddress> small)
{
    // The shared pointer keeps the box alive across the co_await below, even if the storage
    // service lets go of it meanwhile.
    const std::shared_ptr<Box> box = m_storage->networkCamerasBoxShared();
    if (!box)
        co_return Outcome{id, notOpen()};
    // The list is shown in the order cameras were added: a new one comes after every other, also when two
    // are added within the same millisecond (the box's keys have no order of their own).
    qint64 added = QDateTime::currentMSecsSinceEpoch();
    for (const BoxKey &key : box->keys()) {
        const QVariant other = field(box->get(key), AddedField);
        if (other.metaType() == QMetaType::fromType<qint64>())
            added = std::max(added, other.toLongLong() + 1);
    }
    // A camera that already exists gets its old time back, so editing it does not move it to the
    // end of the list.
    if (const QVariant old = field(box->get(BoxKey(id)), AddedField);
        old.metaType() == QMetaType::fromType<qint64>())
        added = old.toLongLong();
    // What a newer version keeps beside these fields stays as it was.
    BoxMap value;
    if (const QVariant old = box->get(BoxKey(id)); old.metaType() == QMetaType::fromType<BoxMap>())
        value = old.value<BoxMap>();
    // Removes each entry of that name before it appends the new one, so a field is never held
    // twice. An invalid QVariant only removes: that is how update() with an empty small stream
    // deletes the stored one.
    const auto set = [&value](const QString &name, const QVariant &entry) {
        value.entries.removeIf([&name](const QPair<QVariant, QVariant> &e) {
            return e.first.metaType() == QMetaType::fromType<QString>() && e.first.toString() == name;
        });
        if (entry.isValid())
            value.entries.append({name, entry});
    };
    set(NameField, name);
    set(AddressField, address.text());
    set(AddedField, added);
    set(SmallField, small ? QVariant(small->text()) : QVariant());
    // Taken before the wait. The coroutine's own copies outlive the store, but a signal may be
    // emitted only if the store still exists.
    QPointer<NetworkCameraStore> self(this);
    const BoxResult result = co_await box->put(BoxKey(id), QVariant::fromValue(value));
    if (!result.ok())
        co_return Outcome{id, result.message};
    if (self)
        Q_EMIT changed();
    co_return Outcome{id, {}};
}

QCoro::Task<NetworkCameraStore::Outcome> NetworkCameraStore::remove(QString id)
{
    const std::shared_ptr<Box> box = m_storage->networkCamerasBoxShared();
    if (!box)
        co_return Outcome{id, notOpen()};
    // Checked first so that an unknown id is reported as an error and does not end in a changed()
    // without a change.
    if (!box->contains(BoxKey(id)))
        co_return Outcome{id, QStringLiteral("There is no network camera with the id ") + id};
    QPointer<NetworkCameraStore> self(this);
    const BoxResult result = co_await box->remove(BoxKey(id));
    if (!result.ok())
        co_return Outcome{id, result.message};
    if (self)
        Q_EMIT changed();
    co_return Outcome{id, {}};
}

} // namespace camloom
