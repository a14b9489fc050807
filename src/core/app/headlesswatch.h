#pragma once

#include "camera/device/cameraconfig.h"
#include "camera/motionservice.h"

#include <QObject>
#include <QTextStream>

namespace camloom {

// `camloom --headless --watch`: what a camera is watched with, and the line printed for each event.
namespace HeadlessWatch {

// The camera's own motion settings; one that has none, or has motion switched off, is watched at Medium
// and its motion recorded: the command line asked for it to be watched.
MotionService::Settings settingsFor(const CameraConfig &config, const QString &cameraName);

// "2026-03-01 14:05:09  Porch (ffmpeg_0)  motion started  /path/Porch_motion_....mp4": local time, the
// camera, what happened and the file (when it is recorded). Control characters of a name or path are
// shown as '?', so they cannot drive the terminal.
QString line(const MotionEvent &event, bool started);

// Prints a line for every event of the service, as it comes.
class Printer : public QObject
{
public:
    Printer(MotionService *motion, QTextStream &out, QObject *parent = nullptr);

private:
    QTextStream &m_out;
};

} // namespace HeadlessWatch

} // namespace camloom
