#pragma once

// Scenes for motion tests: a still picture 640x480 at 15 frames a second, made by ffmpeg's lavfi sources
// and shown through the fake ffmpeg as a camera, with the frame number written in binary into a band at
// its top left (16 px per bit, ten bits), so a frame says which moment of the scene it shows wherever it
// ends up (a tile, a recording). The band changes every frame: scenes mask it.
#include "camera/capture/framestream.h"
#include "camera/ffmpegcameraservice.h"
#include "camera/motion/greydecoder.h"
#include "camera/motion/jpegmotionfeed.h"
#include "camera/motionservice.h"
#include "camera/sources/avfoundationsource.h"
#include "log/loggingservice.h"
#include "testenv.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QRectF>
#include <QString>

#include <limits>

namespace camloom::test {

constexpr int SceneRate = 15;
// The band with the frame number, in parts of the picture.
inline const QRectF TimecodeBand(0, 0, 160.0 / 640, 16.0 / 480);

// The graph of a scene: `still` filters the background (e.g. "eq=brightness=..."), `square` places a
// 96 px white square by overlay x and y expressions of t ("" for none).
inline QString sceneGraph(const QString &still, const QString &squareX = {},
                          const QString &squareY = QStringLiteral("192"))
{
    QString graph =
        QStringLiteral("color=c=0x505050:s=640x480:r=%1,drawgrid=w=80:h=80:t=4:c=white@0.5").arg(SceneRate);
    if (!still.isEmpty())
        graph += QLatin1Char(',') + still;
    graph += QStringLiteral("[bg];color=c=black:s=160x16:r=%1,format=gray,"
                            "geq=lum='255*mod(floor(N/pow(2,floor(X/16))),2)'[tc];[bg][tc]overlay=0:0")
                 .arg(SceneRate);
    if (!squareX.isEmpty())
        graph +=
            QStringLiteral("[b2];color=c=white:s=96x96:r=%1[sq];[b2][sq]overlay=x='%2':y='%3':eval=frame")
                .arg(SceneRate)
                .arg(squareX, squareY);
    return graph;
}

// The frame number a grey picture of the scene shows (any size with the band's blocks at least 2 px).
inline int frameNumber(const GreyPicture &picture)
{
    const int block = picture.width / 40; // 16 px of 640
    int number = 0;
    for (int bit = 0; bit < 10; ++bit) {
        const int x = bit * block + block / 2;
        const int y = block / 2;
        if (picture.pixels[std::size_t(y * picture.width + x)] > 128)
            number |= 1 << bit;
    }
    return number;
}

// Finds the wall-clock time of the scene's frame 0 from the frames as they arrive: the least of each
// frame's arrival less its place in the scene, which is the frame that came with the least delay.
class SceneClock : public QObject
{
public:
    explicit SceneClock(FrameStream *stream) : m_stream(stream)
    {
        connect(stream, &FrameStream::frameReady, this, [this](const QByteArray &jpeg) {
            const GreyPicture picture = GreyDecoder::decode(jpeg);
            if (picture.isNull() || !m_stream)
                return;
            const qint64 arrived = JpegMotionFeed::wallMs(m_stream->frameTime());
            m_zeroMs = std::min(m_zeroMs, arrived - frameNumber(picture) * 1000 / SceneRate);
            ++m_frames;
        });
    }
    bool hasFrames() const { return m_frames > 0; }
    // Seconds into the scene at a wall-clock time.
    double sceneSeconds(qint64 wallMs) const { return double(wallMs - m_zeroMs) / 1000.0; }

private:
    QPointer<FrameStream> m_stream;
    qint64 m_zeroMs = std::numeric_limits<qint64>::max();
    int m_frames = 0;
};

const CameraDevice Camera0{QStringLiteral("ffmpeg_0"), QStringLiteral("FaceTime HD Camera"), 0,
                           QStringLiteral("0")};

// One camera showing a scene, watched for motion.
struct Watched
{
    explicit Watched(const QString &graph)
        : service(&log, std::make_unique<AvFoundationSource>(), nullptr, std::chrono::milliseconds(300)),
          motion(&log, &service, &owner)
    {
        env.useFakeFFmpeg(
            env.writeScenario(QStringLiteral("scene.txt"), QStringLiteral("pattern: ") + graph,
                              QStringLiteral("[AVFoundation indev @ 0x1] AVFoundation video "
                                             "devices:\n[AVFoundation indev @ 0x1] [0] Cam\n")));
        QObject::connect(&motion, &MotionService::motionStarted, &owner,
                         [this](const MotionEvent &event) { started.append(event); });
        QObject::connect(&motion, &MotionService::motionEnded, &owner, [this](const MotionEvent &event) {
            ended.append(event);
            endedAtMs.append(QDateTime::currentMSecsSinceEpoch());
        });
    }
    ~Watched() { motion.unwatchAll(); }

    TestEnv env;
    LoggingService log;
    QObject owner;
    FFmpegCameraService service;
    MotionService motion;
    QList<MotionEvent> started;
    QList<MotionEvent> ended;
    QList<qint64> endedAtMs;
};

} // namespace camloom::test
