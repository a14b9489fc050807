#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QTextStream>

namespace camloom {

class AppContainer;

// `camloom --headless --record-continuously [--camera ID]...`: records the cameras all the time without a
// window, keeping the recordings folder within its rules, until SIGINT or SIGTERM.
// `camloom --export ID FROM TO`: one camera's continuous recordings from FROM to TO as one MP4.
namespace HeadlessRecord {

// The process's exit code: 0 after a requested stop, 1 when nothing could be recorded, 2 for an unknown
// camera id.
QCoro::Task<int> run(AppContainer &container, QTextStream &out, QTextStream &err);

// Prints the path of the file written. 0 when written; 1 when it could not be; 2 for an unknown camera or
// a time it cannot read.
QCoro::Task<int> exportRange(AppContainer &container, QString cameraId, QString from, QString to,
                             QTextStream &out, QTextStream &err);

} // namespace HeadlessRecord

} // namespace camloom
