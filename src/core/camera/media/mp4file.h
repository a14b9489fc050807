#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace camloom {

namespace Mp4File {

// Whether the MP4 file at path holds its index ("moov"), which ffmpeg writes when it finishes the file:
// without it no player can read the pictures before it.
bool isFinished(const QString &path);

// How long the finished file at path plays, as its movie header says; nothing for a file without one.
std::optional<std::chrono::milliseconds> duration(const QString &path);

} // namespace Mp4File

} // namespace camloom
