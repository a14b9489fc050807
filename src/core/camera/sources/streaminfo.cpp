#include "streaminfo.h"

#include <QRegularExpression>

namespace camloom {

QString StreamInfo::summary() const
{
    if (!ok())
        return error;
    return QStringLiteral("Connected: %1x%2, %3").arg(size.width()).arg(size.height()).arg(codecLabel(codec));
}

QString StreamInfo::codecLabel(const QString &codec)
{
    if (codec == QLatin1String("h264"))
        return QStringLiteral("H.264");
    if (codec == QLatin1String("hevc"))
        return QStringLiteral("H.265");
    if (codec == QLatin1String("mjpeg"))
        return QStringLiteral("MJPEG");
    return codec.toUpper();
}

StreamInfo StreamInfo::parse(const QString &listing)
{
    // "  Stream #0:0: Video: h264 (Constrained Baseline), yuv420p(tv, bt709, progressive), 1280x720 [SAR ..."
    static const QRegularExpression video(
        QStringLiteral("Stream #\\d+:\\d+[^\\n]*?: Video: ([A-Za-z0-9_]+)[^\\n]*?[ ,](\\d{2,5})x(\\d{2,5})"));
    const QRegularExpressionMatch match = video.match(listing);
    if (!match.hasMatch())
        return StreamInfo{};
    StreamInfo info{match.captured(1), QSize(match.captured(2).toInt(), match.captured(3).toInt())};
    // The pixel format's details ("yuv420p(tv, bt709, progressive)"): range, then the colour space, or
    // "space/primaries/transfer" when they differ, then the field order.
    static const QRegularExpression details(QStringLiteral(", [a-z0-9_]+\\(([^)\\n]*)\\)"));
    const QRegularExpressionMatch colours = details.match(match.captured(0));
    if (colours.hasMatch()) {
        const QStringList items = colours.captured(1).split(QLatin1Char(','));
        for (const QString &item : items) {
            if (item.trimmed().section(QLatin1Char('/'), 0, 0) == QLatin1String("bt709"))
                info.bt709 = true;
        }
    }
    return info;
}

} // namespace camloom
