#pragma once

// The broken and hostile cameras of tests/support/hostile-camera.py as a child process on 127.0.0.1.
// Header-only, so the benchmarks use it too. The script ends by itself when its standard input closes, so
// it never outlives a crashed test.
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace camloom::test {

class HostileCamera
{
public:
    ~HostileCamera() { stop(); }

    static QString script() { return QStringLiteral(CAMLOOM_SOURCE_DIR "/tests/support/hostile-camera.py"); }

    // Starts it in a mode of the script and waits until it listens.
    bool start(const QString &mode, const QStringList &extra = {})
    {
        stop();
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                          : QStringLiteral("python3"),
                        QStringList{script(), mode} + extra);
        if (!m_process.waitForStarted(10000))
            return false;
        const QDeadlineTimer deadline(20000);
        while (!m_said.contains('\n') && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
            m_said += m_process.readAllStandardOutput();
        }
        if (!m_said.startsWith("READY "))
            return false;
        m_port = m_said.mid(6, m_said.indexOf('\n') - 6).toInt();
        return m_port > 0;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    int port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    // Connections taken so far.
    int connections()
    {
        m_said += m_process.readAllStandardOutput();
        return int(m_said.count("CONNECTED\n"));
    }
    QString url(const QString &scheme = QStringLiteral("http"),
                const QString &path = QStringLiteral("/video")) const
    {
        return scheme + QStringLiteral("://127.0.0.1:") + QString::number(m_port) + path;
    }

private:
    QProcess m_process;
    QByteArray m_said;
    int m_port = 0;
};

} // namespace camloom::test
