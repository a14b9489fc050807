#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace camloom {

// A recording cut into files of a set length, one after another in one folder, each named
// "<baseName>_<yyyy-MM-ddTHH-mm-ss>.mp4" after the local time it starts at.
struct Segments
{
    QString folder;
    QString baseName;
    std::chrono::seconds length{600};
};

// The ffmpeg output that writes Segments. Each file is a fragmented MP4 whose fragments are flushed every
// half second, so a file cut short by a crash plays up to its last whole fragment.
namespace SegmentOutput {

inline constexpr std::chrono::milliseconds FragmentLength{500};

// Everything after the codec options: the segment muxer, its files and their fragments.
QStringList arguments(const Segments &segments);
// For an encoder: a key frame every second, so a file can be cut close to its length and an export
// starts close to the moment asked for.
QStringList keyFrames();
// The file name pattern ffmpeg fills in (its "%" of the folder and name kept as they are).
QString pattern(const Segments &segments);
// When the file of this name started (local time), if it is named like a segment.
std::optional<QDateTime> startOf(const QString &fileName);

} // namespace SegmentOutput

} // namespace camloom
