#include "capturemode.h"

#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace camloom {

namespace {

// Sizes offered from a driver's range ("{32-1920, 8}x{32-1080, 8}"): the ones people pick.
constexpr QSize CommonSizes[] = {{3840, 2160}, {2560, 1440}, {1920, 1080}, {1600, 1200},
                                 {1280, 960},  {1280, 720},  {1024, 768},  {960, 540},
                                 {800, 600},   {640, 480},   {640, 360},   {320, 240}};

bool largerFirst(const CaptureMode &a, const CaptureMode &b)
{
    const qint64 areaA = qint64(a.size.width()) * a.size.height();
    const qint64 areaB = qint64(b.size.width()) * b.size.height();
    if (areaA != areaB)
        return areaA > areaB;
    if (a.size.width() != b.size.width())
        return a.size.width() > b.size.width();
    return a.frameRate > b.frameRate;
}

bool fits(int value, int low, int high, int step)
{
    return value >= low && value <= high && (step <= 0 || (value - low) % step == 0);
}

// The sizes of one format line: listed ones, and the common sizes inside any range.
QList<QSize> sizesIn(const QString &text)
{
    static const QRegularExpression range(
        QStringLiteral("\\{(\\d+)-(\\d+), *(\\d+)\\}x\\{(\\d+)-(\\d+), *(\\d+)\\}"));
    static const QRegularExpression discrete(QStringLiteral("(?<![\\d{-])(\\d+)x(\\d+)(?![\\d}])"));
    QList<QSize> sizes;
    QString rest = text;
    auto ranges = range.globalMatch(text);
    while (ranges.hasNext()) {
        const QRegularExpressionMatch r = ranges.next();
        const int w[3] = {r.captured(1).toInt(), r.captured(2).toInt(), r.captured(3).toInt()};
        const int h[3] = {r.captured(4).toInt(), r.captured(5).toInt(), r.captured(6).toInt()};
        for (const QSize size : CommonSizes) {
            if (fits(size.width(), w[0], w[1], w[2]) && fits(size.height(), h[0], h[1], h[2]))
                sizes.append(size);
        }
    }
    rest.remove(range);
    auto pairs = discrete.globalMatch(rest);
    while (pairs.hasNext()) {
        const QRegularExpressionMatch d = pairs.next();
        const QSize size(d.captured(1).toInt(), d.captured(2).toInt());
        if (!size.isEmpty())
            sizes.append(size);
    }
    return sizes;
}

} // namespace

QString CaptureMode::sizeText(QSize size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

QString CaptureMode::rateText(double rate)
{
    // Two decimals at most: AVFoundation says 29.970030 for NTSC rates and accepts 29.97 for it.
    static const QRegularExpression trailingZeros(QStringLiteral("\\.?0+$"));
    const double rounded = std::round(rate * 100.0) / 100.0;
    return QString::number(rounded, 'f', 2).remove(trailingZeros);
}

QString CaptureMode::key() const
{
    if (isDefault())
        return QStringLiteral("default");
    QString text = sizeText(size);
    if (frameRate > 0)
        text += QLatin1Char('@') + rateText(frameRate);
    if (!pixelFormat.isEmpty())
        text += QLatin1Char('/') + pixelFormat;
    return text;
}

CaptureMode CaptureMode::fromKey(const QString &key)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{1,5})x(\\d{1,5})(?:@(\\d{1,4}(?:\\.\\d+)?))?(?:/([A-Za-z0-9_]{1,32}))?$"));
    const QRegularExpressionMatch match = pattern.match(key);
    CaptureMode mode;
    if (!match.hasMatch())
        return mode;
    const QSize size(match.captured(1).toInt(), match.captured(2).toInt());
    const double rate = match.captured(3).toDouble();
    // No camera offers more: a stored key beyond it would have ffmpeg allocate gigabytes for one picture.
    if (size.isEmpty() || size.width() > MaxSize.width() || size.height() > MaxSize.height() ||
        rate > MaxFrameRate)
        return mode;
    mode.size = size;
    mode.frameRate = rate;
    mode.pixelFormat = match.captured(4);
    mode.needsEncoding = !mode.pixelFormat.isEmpty() && !mode.isMotionJpeg();
    return mode;
}

QString CaptureMode::label() const
{
    if (isDefault())
        return QStringLiteral("Default (%1, %2 fps)").arg(sizeText(DefaultSize)).arg(DefaultFrameRate);
    QString text = sizeText(size);
    if (frameRate > 0)
        text += QStringLiteral(", ") + rateText(frameRate) + QStringLiteral(" fps");
    if (isMotionJpeg())
        text += QStringLiteral(" (MJPEG)");
    else if (needsEncoding)
        text += QStringLiteral(" (raw, re-encoded)");
    return text;
}

QList<CaptureMode> CaptureMode::parseV4l2(const QString &formatList)
{
    // One line per pixel format, fields separated by " : " (descriptions hold colons of their own, as in
    // "YUYV 4:2:2"), the sizes last:
    //   [video4linux2,v4l2 @ 0x5581] Compressed:       mjpeg :          Motion-JPEG : 1280x720 640x480
    //   [video4linux2,v4l2 @ 0x5581] Raw       :     yuyv422 :           YUYV 4:2:2 : 640x480 1280x720
    // Formats ffmpeg cannot read are named "Unsupported"; compressed ones other than Motion-JPEG (H.264)
    // would need decoding and encoding again, and are left out.
    QMap<QPair<int, int>, CaptureMode> bySize; // keyed by (width, height)
    const QStringList lines = formatList.split(QLatin1Char('\n'));
    for (QString line : lines) {
        const qsizetype tag = line.indexOf(QLatin1String("] "));
        if (line.startsWith(QLatin1Char('[')) && tag >= 0)
            line = line.mid(tag + 2);
        const QStringList fields = line.split(QStringLiteral(" : "));
        if (fields.size() < 3)
            continue;
        const QString kind = fields.at(0).trimmed();
        const QString kindName = kind.section(QLatin1Char(':'), 0, 0).trimmed();
        // "Compressed:" runs into the name when the name fills its column.
        QString format = kind.contains(QLatin1Char(':')) ? kind.section(QLatin1Char(':'), 1).trimmed()
                                                         : fields.at(1).trimmed();
        const qsizetype sizesField = kind.contains(QLatin1Char(':')) ? 2 : 3;
        if (fields.size() <= sizesField)
            continue;
        QString sizes = fields.mid(sizesField).join(QStringLiteral(" : "));
        sizes.remove(QStringLiteral("Emulated :"));
        const bool mjpeg = kindName == QLatin1String("Compressed") && format == QLatin1String("mjpeg");
        // The name goes onto ffmpeg's command line later: only names of ffmpeg's own pixel formats.
        static const QRegularExpression formatName(QStringLiteral("^[a-z0-9_]{1,32}$"));
        const bool raw = kindName == QLatin1String("Raw") && format != QLatin1String("Unsupported") &&
                         formatName.match(format).hasMatch();
        if (!mjpeg && !raw)
            continue;
        for (const QSize size : sizesIn(sizes)) {
            const QPair<int, int> at(size.width(), size.height());
            const auto known = bySize.constFind(at);
            if (known != bySize.cend() && (known->isMotionJpeg() || !mjpeg))
                continue; // Motion-JPEG wins; among raw formats, the first listed
            CaptureMode mode;
            mode.size = size;
            mode.pixelFormat = format;
            mode.needsEncoding = !mjpeg;
            bySize.insert(at, mode);
        }
    }
    QList<CaptureMode> modes = bySize.values();
    std::sort(modes.begin(), modes.end(), largerFirst);
    return modes;
}

QList<CaptureMode> CaptureMode::parseAvFoundation(const QString &standardError)
{
    //   [avfoundation @ 0x7fde5b704a80]   1280x720@[1.000000 30.000000]fps
    // A size comes once per pixel format the camera has, often with the same rates each time.
    static const QRegularExpression modeLine(
        QStringLiteral("(\\d+)x(\\d+)@\\[\\s*([\\d.]+)\\s+([\\d.]+)\\s*\\]fps"));
    QList<CaptureMode> modes;
    const auto add = [&modes](QSize size, double rate) {
        CaptureMode mode;
        mode.size = size;
        mode.frameRate = rateText(rate).toDouble(); // the rate ffmpeg will be asked for
        for (const CaptureMode &known : std::as_const(modes)) {
            if (known.size == size && rateText(known.frameRate) == rateText(rate))
                return;
        }
        modes.append(mode);
    };
    auto matches = modeLine.globalMatch(standardError);
    while (matches.hasNext()) {
        const QRegularExpressionMatch m = matches.next();
        const QSize size(m.captured(1).toInt(), m.captured(2).toInt());
        const double low = m.captured(3).toDouble();
        const double high = m.captured(4).toDouble();
        if (size.isEmpty() || high <= 0)
            continue;
        add(size, high);
        if (high > DefaultFrameRate + 0.5 && low <= DefaultFrameRate)
            add(size, DefaultFrameRate);
    }
    std::sort(modes.begin(), modes.end(), largerFirst);
    return modes;
}

QList<CaptureMode> CaptureMode::testPatternModes()
{
    QList<CaptureMode> modes;
    for (const auto &[size, rate] : {std::pair{QSize(1920, 1080), 30}, std::pair{QSize(1280, 720), 60},
                                     std::pair{QSize(854, 480), 30}, std::pair{QSize(640, 360), 15}}) {
        CaptureMode mode;
        mode.size = size;
        mode.frameRate = rate;
        modes.append(mode);
    }
    return modes;
}

} // namespace camloom
