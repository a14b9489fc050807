#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

namespace camloom {

class LoggingService;

// One long-running ffmpeg child: a live capture or a recording. It logs every non-blank chunk of the
// child's standard error at verbose with a prefix, and reports the exit code the way the app shows it.
// Reading standard output is left to the owner.
class FFmpegChild : public QObject
{
    Q_OBJECT

public:
    enum class Kind { Capture, Recording };

    FFmpegChild(Kind kind, LoggingService *log, const QString &logTag, const QString &stderrPrefix,
                QObject *parent = nullptr);
    ~FFmpegChild() override;

    Kind kind() const { return m_kind; }
    QProcess &process() { return m_process; }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

    // All three standard streams are piped; the program is looked up on PATH now.
    void start(const QStringList &arguments);
    // SIGTERM; nothing when the child is gone.
    void terminate();
    // Asks ffmpeg to finish its output and exit by itself ("q" on standard input).
    void finish();

Q_SIGNALS:
    void started();
    void failedToStart(const QString &error);
    void exited(int exitCode);

private:
    void forwardStandardError();

    Kind m_kind;
    LoggingService *m_log;
    QString m_tag;
    QString m_prefix;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    QProcess m_process;
};

} // namespace camloom
