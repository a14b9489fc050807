/*
 * Builds ffmpeg's segment output arguments and reads a segment's start time back from its file
 * name. The time format stands in pattern() as strftime codes and in startOf() as both a regular
 * expression and a Qt format, so all three must change together.
 */
#include "segmentoutput.h"

#include <QRegularExpression>

namespace camloom::SegmentOutput {

QString pattern(const Segments &segments)
{
    // strftime reads every "%" of the path; one of the user's folder or of a name must stay a "%".
    QString folder = segments.folder;
    // A folder "/rec/50%" becomes "/rec/50%%", which strftime turns back into "/rec/50%".
    folder.replace(QLatin1Char('%'), QStringLiteral("%%"));
    QString name = segments.baseName;
    name.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return folder + QLatin1Char('/') + name + QStringLiteral("_%Y-%m-%dT%H-%M-%S.mp4");
}

QStringList arguments(const Segments &segments)
{
    // frag_duration is in microseconds: 500 ms gives 500000.
    const qint64 fragmentUs = qint64(FragmentLength.count()) * 1000;
    return {QStringLiteral("-f"), QStringLiteral("segment"), QStringLiteral("-segment_time"),
            QString::number(qMax<qint64>(1, segments.length.count())),
            // Cut on the clock (10:00, 10:10, ...), so files of several cameras line up.
            QStringLiteral("-segment_atclocktime"), QStringLiteral("1"), QStringLiteral("-reset_timestamps"),
            QStringLiteral("1"), QStringLiteral("-strftime"), QStringLiteral("1"),
            QStringLiteral("-segment_format"), QStringLiteral("mp4"),
            QStringLiteral("-segment_format_options"),
            QStringLiteral("movflags=+frag_keyframe+empty_moov+default_base_moof:frag_duration=%1")
                .arg(fragmentUs),
            pattern(segments)};
}

QStringList keyFrames()
{
    // n_forced counts the key frames forced so far: the first comes at t = 0, the next once t
    // reaches 1.
    return {QStringLiteral("-force_key_frames"), QStringLiteral("expr:gte(t,n_forced*1)")};
}

std::optional<QDateTime> startOf(const QString &fileName)
{
    // Anchored at the end, so a similar time inside the base name is not taken.
    static const QRegularExpression time(
        QStringLiteral("_(\\d{4}-\\d{2}-\\d{2}T\\d{2}-\\d{2}-\\d{2})\\.mp4$"));
    const QRegularExpressionMatch match = time.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    const QDateTime at = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-ddTHH-mm-ss"));
    // The expression checks digits only; a month 13 matches it but gives an invalid date.
    if (!at.isValid())
        return std::nullopt;
    return at;
}

} // namespace camloom::SegmentOutput
