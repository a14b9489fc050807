/*
 * Converts a camera's settings to and from a stored key/value map, and turns its rotation and
 * mirroring into an ffmpeg filter or an oriented image. fromMap() reads by exact type and puts a
 * default or a corrected value where the stored one does not fit, so one bad entry does not spoil
 * the rest. toMap() writes over a previous map, which keeps entries this code does not know.
 * orientationFilter() and oriented() have to agree: both mirror first, then turn clockwise.
 */
#include "cameraconfig.h"

#include "store/boxvalue.h"

#include <QTransform>

#include <cmath>

namespace camloom {

namespace {

const QString NameKey = QStringLiteral("name");
const QString RotationKey = QStringLiteral("rotation");
const QString MirrorKey = QStringLiteral("mirror");
const QString AspectKey = QStringLiteral("aspect");
const QString CaptureModeKey = QStringLiteral("captureMode");
const QString ApplyKey = QStringLiteral("applyToRecordings");
const QString MotionKey = QStringLiteral("motionSensitivity");
const QString RecordOnMotionKey = QStringLiteral("recordOnMotion");
const QString NotifyOnMotionKey = QStringLiteral("notifyOnMotion");
// Four numbers a rectangle: left, top, width, height.
const QString MaskKey = QStringLiteral("motionMask");
const QString ContinuousKey = QStringLiteral("recordContinuously");

// fromMap() recognises the aspects listed here; one left out would be written by toMap() but not
// read back.
constexpr CameraConfig::Aspect Aspects[] = {CameraConfig::Aspect::FollowTopBar,
                                            CameraConfig::Aspect::Ratio16x9, CameraConfig::Aspect::Ratio4x3,
                                            CameraConfig::Aspect::Stretch};

// The value of a text key of the map, or an invalid QVariant.
QVariant field(const BoxMap &map, const QString &key)
{
    for (const auto &[k, v] : map.entries) {
        // The type is checked first because toString() also converts numbers: a key 1 would
        // otherwise match the text "1".
        if (k.metaType() == QMetaType::fromType<QString>() && k.toString() == key)
            return v;
    }
    return {};
}

// No conversion takes place: a rotation stored as the text "90" gives nullopt, and the caller
// falls back to its default.
template<typename T> std::optional<T> typed(const BoxMap &map, const QString &key)
{
    const QVariant value = field(map, key);
    if (value.metaType() != QMetaType::fromType<T>())
        return std::nullopt;
    return value.value<T>();
}

// Replaces the value in place, or appends a new entry, so existing entries keep their order and a
// key is not added twice.
void put(BoxMap &map, const QString &key, const QVariant &value)
{
    for (auto &[k, v] : map.entries) {
        if (k.metaType() == QMetaType::fromType<QString>() && k.toString() == key) {
            v = value;
            return;
        }
    }
    map.entries.append({QVariant(key), value});
}

} // namespace

QList<QRectF> CameraConfig::maskFrom(const QList<double> &numbers)
{
    QList<QRectF> mask;
    // Numbers left over at the end are ignored: six give one rectangle. The limit counts accepted
    // rectangles, so skipped ones use up no place.
    for (qsizetype i = 0; i + 3 < numbers.size() && mask.size() < MaxMaskRects; i += 4) {
        if (!std::isfinite(numbers[i]) || !std::isfinite(numbers[i + 1]) || !std::isfinite(numbers[i + 2]) ||
            !std::isfinite(numbers[i + 3]))
            continue;
        // Only what lies on the picture counts; a rectangle off it or with no area is no mask.
        const QRectF rect = QRectF(numbers[i], numbers[i + 1], numbers[i + 2], numbers[i + 3]).normalized() &
                            QRectF(0, 0, 1, 1);
        if (!rect.isEmpty())
            mask.append(rect);
    }
    return mask;
}

// These names are stored, so changing one makes fromMap() miss it in saved settings and keep the
// default aspect.
QString CameraConfig::aspectName(Aspect aspect)
{
    switch (aspect) {
    case Aspect::FollowTopBar:
        return QStringLiteral("followTopBar");
    case Aspect::Ratio16x9:
        return QStringLiteral("ratio16x9");
    case Aspect::Ratio4x3:
        return QStringLiteral("ratio4x3");
    case Aspect::Stretch:
        return QStringLiteral("stretch");
    }
    return {};
}

// Brings quarter turns into 0, 90, 180 or 270; other angles count as no turn. The remainder of a
// negative number is negative in C++, hence the added 360: -90 gives 270, and 450 gives 90.
int CameraConfig::normalRotation(qint64 degrees)
{
    if (degrees % 90 != 0)
        return 0;
    return int(((degrees % 360) + 360) % 360);
}

QString CameraConfig::recordingFilter() const
{
    return applyToRecordings ? orientationFilter(rotation, mirrored) : QString();
}

BoxMap CameraConfig::toMap(const BoxMap &previous) const
{
    BoxMap map = previous;
    put(map, NameKey, name);
    // Widened to qint64 because fromMap() asks for exactly that type; an int would be read as
    // missing.
    put(map, RotationKey, qint64(rotation));
    put(map, MirrorKey, mirrored);
    put(map, AspectKey, aspectName(aspectRatioMode));
    put(map, CaptureModeKey, captureMode.key());
    put(map, ApplyKey, applyToRecordings);
    // With no sensitivity set, nothing is written and an entry in the previous map stays as it is.
    if (motionSensitivity)
        put(map, MotionKey, MotionSensitivities::name(*motionSensitivity));
    put(map, RecordOnMotionKey, recordOnMotion);
    put(map, NotifyOnMotionKey, notifyOnMotion);
    QList<double> mask;
    for (const QRectF &rect : motionMask)
        mask << rect.x() << rect.y() << rect.width() << rect.height();
    put(map, MaskKey, QVariant::fromValue(mask));
    put(map, ContinuousKey, recordContinuously);
    return map;
}

CameraConfig CameraConfig::fromMap(const BoxMap &map)
{
    CameraConfig config;
    config.name = typed<QString>(map, NameKey).value_or(QString()).trimmed();
    // A stored name is cut to what the form allows: a longer one would not fit into a file name.
    if (config.name.size() > MaxNameLength) {
        // The cut counts UTF-16 units and may split a character made of two; the lone first half
        // is then removed. The second trim takes off a space that the cut has brought to the end.
        config.name.truncate(MaxNameLength);
        if (config.name.back().isHighSurrogate())
            config.name.chop(1);
        config.name = config.name.trimmed();
    }
    config.rotation = normalRotation(typed<qint64>(map, RotationKey).value_or(0));
    config.mirrored = typed<bool>(map, MirrorKey).value_or(false);
    const QString aspect = typed<QString>(map, AspectKey).value_or(QString());
    // An unknown or missing name matches none of them, which leaves the default of a new
    // CameraConfig.
    for (const Aspect candidate : Aspects) {
        if (aspectName(candidate) == aspect)
            config.aspectRatioMode = candidate;
    }
    config.captureMode = CaptureMode::fromKey(typed<QString>(map, CaptureModeKey).value_or(QString()));
    config.applyToRecordings = typed<bool>(map, ApplyKey).value_or(false);
    config.motionSensitivity =
        MotionSensitivities::fromName(typed<QString>(map, MotionKey).value_or(QString()));
    config.recordOnMotion = typed<bool>(map, RecordOnMotionKey).value_or(false);
    config.notifyOnMotion = typed<bool>(map, NotifyOnMotionKey).value_or(false);
    config.motionMask = maskFrom(typed<QList<double>>(map, MaskKey).value_or(QList<double>()));
    config.recordContinuously = typed<bool>(map, ContinuousKey).value_or(false);
    return config;
}

QString CameraConfig::orientationFilter(int rotation, bool mirrored)
{
    // Each pair in one filter where ffmpeg has one: a flip followed by a quarter turn is a transpose.
    switch (normalRotation(rotation)) {
    case 90:
        return mirrored ? QStringLiteral("transpose=clock_flip") : QStringLiteral("transpose=clock");
    case 180:
        // A mirrored half turn is hflip, hflip, vflip; the two hflips cancel out and vflip
        // remains.
        return mirrored ? QStringLiteral("vflip") : QStringLiteral("hflip,vflip");
    case 270:
        return mirrored ? QStringLiteral("transpose=cclock_flip") : QStringLiteral("transpose=cclock");
    default:
        return mirrored ? QStringLiteral("hflip") : QString();
    }
}

QImage CameraConfig::oriented(const QImage &image, int rotation, bool mirrored)
{
    rotation = normalRotation(rotation);
    // Mirroring must come before the turn to match the filter: at 90 degrees the other order would
    // give the picture of a mirrored 270.
    QImage result = mirrored ? image.mirrored(true, false) : image;
    if (rotation != 0)
        result = result.transformed(QTransform().rotate(rotation));
    return result;
}

} // namespace camloom
