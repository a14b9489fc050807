#pragma once

#include <QString>

namespace camloom {

// What went wrong with a camera, in words a user can act on. ffmpeg reports problems as the system's
// error texts after a device path ("/dev/video0: Device or resource busy"); the common ones get a
// sentence of their own, anything else is passed on as ffmpeg said it.
namespace CaptureProblem {

// How to get ffmpeg on this system, with the command on a line of its own.
QString ffmpegInstallHint();
// The ffmpeg program is not there: says so and how to install it.
QString ffmpegMissing();

// From the last line ffmpeg wrote before a capture failed, or the reason its process did not start.
QString plainWords(const QString &ffmpegLine);

// Why `folder` cannot be created: a file that stands where a folder should be, a folder that may not be
// written, or a plain "cannot be created". Empty when the folder exists.
QString folderProblem(const QString &folder);
// Why nothing can be written into the existing `folder` ("cannot write to the folder <folder> (<why>)"),
// found by writing a small file there and removing it; empty when it can be written.
QString writeProblem(const QString &folder);

} // namespace CaptureProblem

} // namespace camloom
