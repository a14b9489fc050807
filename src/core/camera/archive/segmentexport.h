#pragma once

#include "recordedfile.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace camloom {

// One stretch of a camera's continuous files as one MP4: the pictures copied as they were recorded (no
// encoding), from the key frame at or before the start to the end asked for.
namespace SegmentExport {

struct Result
{
    QString path;  // the file written, "" when none was
    QString error; // why not, in a few words
};

// The files of segments (one camera's continuous files, any order) that hold a moment of [from, to).
QList<RecordedFile> covering(const QList<RecordedFile> &segments, const QDateTime &from, const QDateTime &to);
// "<camera>_<from>_to_<to>.mp4", the camera's name with every non-word character as "_".
QString fileName(const QString &cameraName, const QDateTime &from, const QDateTime &to);
// The concat script that plays the files (as covering() gives them) from `from` to `to`: the first from its
// point of `from` (the key frame before it, as pictures are copied), the last to its point of `to`. Nothing
// for a path it could not hold safely (a line break).
std::optional<QByteArray> concatScript(const QList<RecordedFile> &files, const QDateTime &from,
                                       const QDateTime &to);

// Writes the stretch to outputPath (aside first, then renamed, so a failed export leaves nothing).
QCoro::Task<Result> write(QList<RecordedFile> segments, QDateTime from, QDateTime to, QString outputPath,
                          std::chrono::milliseconds timeout = std::chrono::minutes(10));

} // namespace SegmentExport

} // namespace camloom
