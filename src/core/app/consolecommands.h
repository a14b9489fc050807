#pragma once

#include <qcoro/qcorotask.h>

#include <QTextStream>

namespace camloom {

class AppContainer;

// Commands that run without a window; each returns the process's exit code.
namespace ConsoleCommands {

QCoro::Task<int> listDevices(AppContainer &container, QTextStream &out);
// The audio inputs, the default one first, as id<TAB>name lines.
QCoro::Task<int> listAudio(AppContainer &container, QTextStream &out);

// One PNG into the recordings folder; prints its path. A one-line reason and exit 1 when the device is
// unknown or ffmpeg fails.
QCoro::Task<int> snapshot(AppContainer &container, QString deviceId, QTextStream &out, QTextStream &err);
// An MP4 of the given length, stopped the way the app stops one ("q", grace, SIGTERM); prints its path.
// It has sound from the remembered microphone (else the default one) unless "Record sound" is off.
QCoro::Task<int> record(AppContainer &container, QString deviceId, double seconds, QTextStream &out,
                        QTextStream &err);

// Checks and keeps a network camera, as the Camera tab does; prints its id. An address of "-" is read from
// the first line of standard input. A refused name or address prints the reason and gives exit 2.
QCoro::Task<int> addCamera(AppContainer &container, QString name, QString address, QTextStream &in,
                           QTextStream &out, QTextStream &err, QString small = {});
QCoro::Task<int> removeCamera(AppContainer &container, QString id, QTextStream &out, QTextStream &err);

} // namespace ConsoleCommands

} // namespace camloom
