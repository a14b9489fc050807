/*
 * Turns a motion event into a map of named values and back. toMap and fromMap use the same seven
 * keys, so a key renamed in one must be renamed in the other. Reading is strict about types: a
 * missing or differently typed entry gives a default, not a conversion.
 */
#include "motionevent.h"

#include "store/boxvalue.h"

namespace camloom {

namespace {

// Keys that aren't strings are passed over, and the first of two equal keys wins.
QVariant field(const BoxMap &map, const QString &key)
{
    for (const auto &[k, v] : map.entries) {
        if (k.metaType() == QMetaType::fromType<QString>() && k.toString() == key)
            return v;
    }
    return {};
}

// The stored type must be exactly T: a start held as an int reads as 0 here.
template<typename T> T typed(const BoxMap &map, const QString &key, T fallback = {})
{
    const QVariant value = field(map, key);
    return value.metaType() == QMetaType::fromType<T>() ? value.value<T>() : fallback;
}

} // namespace

BoxMap MotionEvent::toMap() const
{
    BoxMap map;
    map.entries = {{QStringLiteral("camera"), cameraId},  {QStringLiteral("name"), cameraName},
                   {QStringLiteral("start"), startMs},    {QStringLiteral("end"), endMs},
                   {QStringLiteral("area"), largestArea}, {QStringLiteral("thumbnail"), thumbnail},
                   {QStringLiteral("file"), file}};
    return map;
}

MotionEvent MotionEvent::fromMap(const BoxMap &map)
{
    MotionEvent event;
    event.cameraId = typed<QString>(map, QStringLiteral("camera"));
    event.cameraName = typed<QString>(map, QStringLiteral("name"));
    event.startMs = typed<qint64>(map, QStringLiteral("start"));
    event.endMs = typed<qint64>(map, QStringLiteral("end"));
    event.largestArea = typed<double>(map, QStringLiteral("area"));
    event.thumbnail = typed<QByteArray>(map, QStringLiteral("thumbnail"));
    event.file = typed<QString>(map, QStringLiteral("file"));
    // A missing start reads as 0 and ends up here too, so callers need to test only cameraId.
    if (event.startMs <= 0)
        event.cameraId.clear();
    return event;
}

} // namespace camloom
