#pragma once

#include "captureworker.h"
#include "mjpegsplitter.h"

#include <QPointer>
#include <QStringList>

namespace camloom {

class FFmpegChild;
class LoggingService;

// A live capture by an ffmpeg process that writes Motion-JPEG to its standard output, cut into frames by
// the splitter. The process is a direct child of childOwner, which ends every such child at the close of
// the run; it goes away with this worker.
class ProcessCaptureWorker : public CaptureWorker
{
    Q_OBJECT

public:
    struct Command
    {
        QStringList arguments;
        QByteArray input = {};    // written to standard input, which is then closed
        QStringList secrets = {}; // kept out of the log and of failure()
        // Turns ffmpeg's last lines into the reason a user reads; null: the last line as it is.
        std::function<QString(const QStringList &)> explain = {};
    };

    // The process's error output is logged as "[<deviceId> stderr] <line>".
    ProcessCaptureWorker(const QString &deviceId, Command command, LoggingService *log, const QString &logTag,
                         QObject *childOwner, QObject *parent = nullptr);
    ~ProcessCaptureWorker() override;

    void start() override;
    void terminate() override;
    void kill() override;
    bool isRunning() const override;
    QCoro::Task<bool> waitForExit(std::chrono::milliseconds timeout) override;
    qint64 processId() const override;
    QString failure() const override;
    void takeFrames(const std::function<void(QByteArray &&)> &onFrame) override;
    qsizetype oversizeDrops() const override { return m_splitter.oversizeDrops(); }
    qsizetype maxFrameBytes() const override { return m_splitter.maxFrameBytes(); }

    const QStringList &arguments() const { return m_command.arguments; }

private:
    QString m_deviceId;
    Command m_command;
    LoggingService *m_log;
    QString m_tag;
    QPointer<FFmpegChild> m_child;
    MjpegSplitter m_splitter;
};

} // namespace camloom
