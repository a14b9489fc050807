#pragma once

// The RTSP server of tests/support/rtsp-server.py (GStreamer's RTSP server library) as a child process:
// started on 127.0.0.1, stopped and started again on the same port. Header-only, so the benchmarks use it
// too. The server ends by itself when its standard input closes, so it never outlives a crashed test.
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

namespace camloom::test {

class RtspServer
{
public:
    struct Options
    {
        QString codec = QStringLiteral("h264");
        QString size = QStringLiteral("640x360");
        int fps = 15;
        QString auth = {};         // "user:password": basic authentication
        int streams = 0;           // also /cam1 ... /camN
        QString file = {};         // a Matroska H.264 clip served as it is, in place of encoding
        QString sessionsFile = {}; // where the server notes each session opened and closed
        QString keyTimesFile = {}; // where the server notes when it sends each key frame, and of which path
        QString small = {};        // "WxH": also a small stream at /small (and /smallN)
        QString smallPattern = {}; // its videotestsrc pattern (default: the moving ball)
        QString smallFile = {};    // a Matroska H.264 clip served as it is at /small (and /smallN)
        // A still picture into which a square slides moveAfter seconds after the first client came, for
        // moveFor seconds (in place of the bouncing ball).
        double moveAfter = 0;
        double moveFor = 1;
        // Garbles the H.264 stream this many seconds after the first client came, for corruptFor seconds.
        double corruptAfter = 0;
        double corruptFor = 0;
    };

    ~RtspServer() { stop(); }

    static QString script() { return QStringLiteral(CAMLOOM_SOURCE_DIR "/tests/support/rtsp-server.py"); }
    // The system Python: the one the distribution's GStreamer bindings belong to.
    static QString python()
    {
        return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                 : QStringLiteral("python3");
    }

    // Starts it (on the port it had before, once it had one) and waits until it listens.
    bool start(const Options &options)
    {
        m_options = options;
        return start();
    }
    bool start()
    {
        stop();
        QStringList arguments{script(),
                              QStringLiteral("--codec"),
                              m_options.codec,
                              QStringLiteral("--size"),
                              m_options.size,
                              QStringLiteral("--fps"),
                              QString::number(m_options.fps),
                              QStringLiteral("--port"),
                              QString::number(m_port)};
        if (!m_options.auth.isEmpty())
            arguments << QStringLiteral("--auth") << m_options.auth;
        if (m_options.streams > 0)
            arguments << QStringLiteral("--streams") << QString::number(m_options.streams);
        if (!m_options.file.isEmpty())
            arguments << QStringLiteral("--file") << m_options.file;
        if (!m_options.sessionsFile.isEmpty())
            arguments << QStringLiteral("--sessions-file") << m_options.sessionsFile;
        if (!m_options.keyTimesFile.isEmpty())
            arguments << QStringLiteral("--key-times-file") << m_options.keyTimesFile;
        if (!m_options.small.isEmpty())
            arguments << QStringLiteral("--small") << m_options.small;
        if (!m_options.smallPattern.isEmpty())
            arguments << QStringLiteral("--small-pattern") << m_options.smallPattern;
        if (!m_options.smallFile.isEmpty())
            arguments << QStringLiteral("--small-file") << m_options.smallFile;
        if (m_options.moveAfter > 0)
            arguments << QStringLiteral("--move-after") << QString::number(m_options.moveAfter)
                      << QStringLiteral("--move-for") << QString::number(m_options.moveFor);
        if (m_options.corruptAfter > 0)
            arguments << QStringLiteral("--corrupt-after") << QString::number(m_options.corruptAfter)
                      << QStringLiteral("--corrupt-for") << QString::number(m_options.corruptFor);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(python(), arguments);
        if (!m_process.waitForStarted(10000)) {
            m_error = m_process.errorString();
            return false;
        }
        // Blocking reads: nothing else needs the event loop while the server comes up.
        QByteArray said;
        const QDeadlineTimer deadline(30000);
        while (!said.contains('\n') && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
            said += m_process.readAllStandardOutput();
        }
        if (!said.startsWith("READY ")) {
            m_error = QString::fromUtf8(said + m_process.readAllStandardError()).trimmed();
            if (m_error.isEmpty())
                m_error = QStringLiteral("the RTSP server did not start (python3-gi and "
                                         "gir1.2-gst-rtsp-server-1.0 installed?)");
            stop();
            return false;
        }
        m_port = said.mid(6).trimmed().toInt();
        return true;
    }

    // Its end (SIGTERM, waited for): connections drop as when a camera goes away.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    // Sessions open now, by the sessions file: opened minus closed.
    int openSessions() const
    {
        QFile file(m_options.sessionsFile);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        int open = 0;
        for (const QByteArray &line : file.readAll().split('\n'))
            open += line == "open" ? 1 : line == "closed" ? -1 : 0;
        return open;
    }
    // Sessions opened since the server started.
    int sessionsOpened() const
    {
        QFile file(m_options.sessionsFile);
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count("open")) : -1;
    }
    // What the server said on its standard output since the last call (CORRUPT, CLEAN, MOVING).
    QByteArray said() { return m_process.readAllStandardOutput(); }
    int port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    QString error() const { return m_error; }
    // rtsp://[credentials@]127.0.0.1:port/path
    QString url(const QString &credentials = {}, const QString &path = QStringLiteral("/cam")) const
    {
        return QStringLiteral("rtsp://") +
               (credentials.isEmpty() ? QString() : credentials + QLatin1Char('@')) +
               QStringLiteral("127.0.0.1:") + QString::number(m_port) + path;
    }

private:
    Options m_options;
    QProcess m_process;
    int m_port = 0;
    QString m_error;
};

} // namespace camloom::test
