#pragma once

#include <qcoro/qcorotask.h>

#include <QTextStream>

namespace camloom {

class AppContainer;

// `camloom --headless --share [--camera ID]...`: captures the cameras and runs the share server without
// a window, prints the share address and its QR code, and stops cleanly on SIGINT or SIGTERM.
// With --watch (alone or beside --share) the cameras named, or all of them, are watched for motion: their
// motion is recorded, kept in the events and told on standard output, one line per event.
namespace HeadlessShare {

// The process's exit code: 0 after a requested stop, 1 when nothing could be shared or watched, 2 for an
// unknown camera id.
QCoro::Task<int> run(AppContainer &container, QTextStream &out, QTextStream &err);

} // namespace HeadlessShare

} // namespace camloom
