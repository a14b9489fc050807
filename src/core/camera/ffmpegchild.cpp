#include "ffmpegchild.h"

#include "ffmpegprogram.h"
#include "log/loggingservice.h"

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace camloom {

FFmpegChild::FFmpegChild(Kind kind, LoggingService *log, const QString &logTag, const QString &stderrPrefix,
                         QObject *parent)
    : QObject(parent), m_kind(kind), m_log(log), m_tag(logTag), m_prefix(stderrPrefix)
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
#ifdef Q_OS_LINUX
    // Should the app die without stopping its children, the kernel sends them SIGTERM, on which ffmpeg
    // still finishes its file. A recording would otherwise run on forever without a reader of its stdin.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    connect(&m_process, &QProcess::started, this, &FFmpegChild::started);
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            Q_EMIT failedToStart(m_process.errorString());
    });
    connect(&m_process, &QProcess::readyReadStandardError, this, &FFmpegChild::forwardStandardError);
    connect(&m_process, &QProcess::finished, this, [this] {
        forwardStandardError();
        Q_EMIT exited(FFmpegProgram::exitCodeOf(m_process));
    });
}

FFmpegChild::~FFmpegChild()
{
    // The owner stops children properly before it lets them go; this is the last resort that keeps a
    // child from outliving its QProcess as an orphan or a zombie.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.blockSignals(true);
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

void FFmpegChild::start(const QStringList &arguments)
{
    m_process.start(FFmpegProgram::resolve(), arguments, QIODevice::ReadWrite);
}

void FFmpegChild::terminate()
{
    if (m_process.state() != QProcess::NotRunning)
        m_process.terminate();
}

void FFmpegChild::finish()
{
    if (m_process.state() != QProcess::Running)
        return;
    m_process.write("q\n");
    // Two bytes into an empty pipe: this returns at once; it only spares "q" a trip through the loop.
    m_process.waitForBytesWritten(50);
}

void FFmpegChild::forwardStandardError()
{
    const QByteArray bytes = m_process.readAllStandardError();
    if (bytes.isEmpty())
        return;
    // The decoder keeps a character split between two reads for the next chunk.
    const QString text = m_decoder.decode(bytes);
    if (!text.trimmed().isEmpty())
        m_log->verbose(m_tag, m_prefix + text);
}

} // namespace camloom
