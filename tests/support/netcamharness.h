#pragma once

// What the network camera tests share: the app's own wiring on a private documents folder (real ffmpeg,
// the test-pattern backend for the local side), a tile that counts a camera's frames, ffprobe's account of
// a recording, and a watch over every child process's command line while a test runs.
#include "app/appcontainer.h"
#include "camera/cameranotifier.h"
#include "camera/capture/framestream.h"
#include "camera/ffmpegcameraservice.h"
#include "camera/network/networkcamerastore.h"
#include "log/loggingservice.h"
#include "settings/storageservice.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>

#include <qcoro/qcorotask.h>

namespace camloom::test {

struct NetcamApp
{
    NetcamApp() : app(options())
    {
        ok = app.storage()->init().ok();
        app.ffmpeg()->setReconnectDelayScale(0.2);
    }

    static AppOptions options()
    {
        AppOptions options;
        options.captureBackend = QStringLiteral("testpattern");
        return options;
    }

    // Adds the camera, lists the devices and switches it on; its id, or "" when it was refused.
    QString show(const QString &name, const QString &address)
    {
        const NetworkCameraStore::Outcome outcome = QCoro::waitFor(app.networkCameras()->add(name, address));
        if (!outcome.ok())
            return {};
        QCoro::waitFor(cameras()->loadDevices());
        cameras()->toggleCamera(outcome.id);
        return outcome.id;
    }
    CameraNotifier *cameras() { return app.cameraNotifier(); }
    QString problem(const QString &id) { return cameras()->state().captureErrors.value(id); }

    AppContainer app;
    bool ok = false;
};

// A tile: the frames of one camera as they come.
struct NetcamTile
{
    // A camera whose stream is decoded outside the app sends pictures rather than JPEG; they count alike.
    explicit NetcamTile(FrameStream *stream) : stream(stream)
    {
        if (!stream)
            return;
        // As a tile does; larger than any camera here, so decoded cameras come at their own size.
        stream->setPictureSize(&viewer, QSize(3840, 2160));
        QObject::connect(stream, &FrameStream::frameReady, stream, [this](const QByteArray &jpeg) {
            frames.append(jpeg);
            sizes.append(QImage::fromData(jpeg, "JPEG").size());
        });
        QObject::connect(stream, &FrameStream::pictureReady, stream, [this](const Picture &picture) {
            frames.append(QByteArray());
            sizes.append(picture.size());
            lastPicture = picture;
        });
    }
    bool waitForFrames(qsizetype count, int timeoutMs = 30000) const
    {
        return waitUntil([&] { return frames.size() >= count; }, timeoutMs);
    }
    QSize lastSize() const { return sizes.isEmpty() ? QSize() : sizes.last(); }

    QObject viewer;
    QPointer<FrameStream> stream;
    QList<QByteArray> frames; // empty for a picture
    QList<QSize> sizes;
    Picture lastPicture;
};

// ffprobe's view of a recording's video: codec, size, packets, and how many of them are keyframes. A copy
// of the camera's H.264 keeps its keyframe every second; an encoder of ours would put one at the start only.
struct RecordingProbe
{
    QString codec;
    QSize size;
    QString profile;
    int packets = 0;
    int keyframes = 0;
    bool startsWithKeyframe = false;

    static RecordingProbe of(const QString &path)
    {
        RecordingProbe probe;
        QProcess streams;
        streams.start(QStringLiteral("ffprobe"),
                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                       QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                       QStringLiteral("stream=codec_name,width,height,profile"), QStringLiteral("-of"),
                       QStringLiteral("default=noprint_wrappers=1"), path});
        if (!streams.waitForFinished(30000) || streams.exitCode() != 0)
            return probe;
        int width = 0;
        int height = 0;
        for (const QString &line :
             QString::fromUtf8(streams.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("codec_name=")))
                probe.codec = line.mid(11);
            else if (line.startsWith(QLatin1String("width=")))
                width = line.mid(6).toInt();
            else if (line.startsWith(QLatin1String("height=")))
                height = line.mid(7).toInt();
            else if (line.startsWith(QLatin1String("profile=")))
                probe.profile = line.mid(8);
        }
        probe.size = QSize(width, height);
        QProcess packets;
        packets.start(QStringLiteral("ffprobe"),
                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                       QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("packet=flags"),
                       QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
        if (!packets.waitForFinished(30000))
            return probe;
        for (const QByteArray &line : packets.readAllStandardOutput().split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            if (++probe.packets == 1)
                probe.startsWithKeyframe = line.startsWith('K');
            probe.keyframes += line.startsWith('K') ? 1 : 0;
        }
        return probe;
    }
};

// Every command line of the given processes' descendants, read from /proc every few milliseconds while it
// is alive: what any local user could have seen in the process list.
class CommandLineWatch
{
public:
    explicit CommandLineWatch(QList<qint64> roots) : m_roots(std::move(roots))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start();
    }
    void addRoot(qint64 pid) { m_roots.append(pid); }
    // A process of the test's own (a server it runs), which the app did not start.
    void ignore(qint64 pid) { m_ignored.insert(pid); }
    void look()
    {
        QList<qint64> pending = m_roots;
        QSet<qint64> visited;
        while (!pending.isEmpty()) {
            const qint64 pid = pending.takeLast();
            if (visited.contains(pid))
                continue;
            visited.insert(pid);
            const QList<qint64> children = childProcesses(pid);
            for (const qint64 child : children) {
                if (m_ignored.contains(child))
                    continue;
                QFile file(QStringLiteral("/proc/%1/cmdline").arg(child));
                if (file.open(QIODevice::ReadOnly))
                    m_seen.insert(QString::fromLocal8Bit(file.readAll().replace('\0', ' ')).trimmed());
                pending.append(child);
            }
        }
    }
    QSet<QString> seen() const { return m_seen; }

private:
    QList<qint64> m_roots;
    QSet<qint64> m_ignored;
    QSet<QString> m_seen;
    QTimer m_timer;
};

// A TCP port nobody listens on right now.
inline int freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace camloom::test
