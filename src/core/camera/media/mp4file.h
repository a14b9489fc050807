#pragma once

#include <QString>

namespace camloom {

namespace Mp4File {

// Whether the MP4 file at path holds its index ("moov"), which ffmpeg writes when it finishes the file:
// without it no player can read the pictures before it.
bool isFinished(const QString &path);

} // namespace Mp4File

} // namespace camloom
