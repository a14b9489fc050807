#pragma once

#include <qcoro/qcorotask.h>

#include <QTextStream>

namespace camloom {

class AppContainer;

// Commands that run without a window; each returns the process's exit code.
namespace ConsoleCommands {

QCoro::Task<int> listDevices(AppContainer &container, QTextStream &out);

// One PNG into the recordings folder; prints its path. A one-line reason and exit 1 when the device is
// unknown or ffmpeg fails.
QCoro::Task<int> snapshot(AppContainer &container, QString deviceId, QTextStream &out, QTextStream &err);
// An MP4 of the given length, stopped the way the app stops one ("q", grace, SIGTERM); prints its path.
QCoro::Task<int> record(AppContainer &container, QString deviceId, double seconds, QTextStream &out,
                        QTextStream &err);

} // namespace ConsoleCommands

} // namespace camloom
