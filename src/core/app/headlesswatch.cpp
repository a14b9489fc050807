/*
 * Turns a camera's configuration into watch settings and motion events into lines of text. The
 * printer listens to the service's start and end signals and formats both through the same
 * function, flushing after each line so that a reader on a pipe sees it at once.
 */
#include "headlesswatch.h"

#include <QDateTime>

namespace camloom::HeadlessWatch {

namespace {

// Replaces character for character, so the length stays the same. Newlines count as control
// characters, which keeps an event on one line; format characters include the marks that reverse
// text direction.
QString plain(QString text)
{
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QLatin1Char('?');
    }
    return text;
}

} // namespace

MotionService::Settings settingsFor(const CameraConfig &config, const QString &cameraName)
{
    MotionService::Settings settings;
    settings.cameraName = cameraName;
    // Medium with recordOnMotion false stays Medium and unrecorded; Off with recordOnMotion false
    // becomes Medium and recorded. The mask applies in both cases.
    const bool own = config.motionSensitivity && *config.motionSensitivity != MotionSensitivity::Off;
    settings.sensitivity = own ? *config.motionSensitivity : MotionSensitivity::Medium;
    settings.record = own ? config.recordOnMotion : true;
    settings.notify = false;
    settings.mask = config.motionMask;
    return settings;
}

QString line(const MotionEvent &event, bool started)
{
    const qint64 ms = started ? event.startMs : event.endMs;
    QString text = QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                   QStringLiteral("  ") + plain(event.cameraName) + QStringLiteral(" (") +
                   plain(event.cameraId) + QStringLiteral(")  ") +
                   (started ? QStringLiteral("motion started") : QStringLiteral("motion ended"));
    if (!event.file.isEmpty())
        text += QStringLiteral("  ") + plain(event.file);
    return text;
}

// Keeps a reference to the stream, which must outlive the printer.
Printer::Printer(MotionService *motion, QTextStream &out, QObject *parent) : QObject(parent), m_out(out)
{
    connect(motion, &MotionService::motionStarted, this, [this](const MotionEvent &event) {
        m_out << line(event, true) << '\n';
        m_out.flush();
    });
    connect(motion, &MotionService::motionEnded, this, [this](const MotionEvent &event) {
        m_out << line(event, false) << '\n';
        m_out.flush();
    });
}

} // namespace camloom::HeadlessWatch
