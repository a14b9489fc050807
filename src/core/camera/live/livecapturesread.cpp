// What a capture's worker hands over: JPEG frames, decoded pictures and the camera's own packets, onto the
// capture's stream; a picture of any kind restarts the stall watch and ends a reconnect.
#include "camera/capture/captureworker.h"
#include "camera/capture/framestream.h"
#include "livecaptures.h"
#include "log/loggingservice.h"

namespace camloom {

void LiveCaptures::readFrames(Capture &capture)
{
    CaptureWorker *worker = capture.worker;
    if (!worker)
        return;
    FrameStream *stream = capture.stream;
    bool anyFrame = false;
    worker->takeFrames([stream, &anyFrame, &capture](QByteArray &&frame) {
        anyFrame = true;
        capture.latest = frame; // shared, not copied
        if (stream)
            stream->publish(frame);
    });
    worker->takePictures([stream, &anyFrame, &capture](Picture &&picture) {
        anyFrame = true;
        capture.latestPicture = picture;
        if (stream)
            stream->publishPicture(picture);
    });
    // Packets alone are no picture: a stream the decoder makes nothing of still stalls.
    worker->takePackets([stream](QByteArray &&packets, bool keyFrame) {
        if (stream)
            stream->publishPackets(packets, keyFrame);
    });
    if (anyFrame)
        capture.rewatch(m_stall);
    if (anyFrame && !capture.framesSinceLaunch) {
        capture.framesSinceLaunch = true;
        if (capture.refused) {
            const CaptureMode refused = *capture.refused;
            capture.refused.reset();
            Q_EMIT modeRefused(capture.deviceId, refused, capture.refusedReason);
        }
    }
    if (anyFrame && (capture.attempts > 0 || capture.reconnecting || !capture.lastError.isEmpty())) {
        capture.attempts = 0;
        if (capture.reconnecting) {
            capture.reconnecting = false;
            Q_EMIT reconnecting(capture.deviceId, false);
        }
        if (!capture.lastError.isEmpty()) {
            capture.lastError.clear();
            Q_EMIT problem(capture.deviceId, QString());
        }
    }
    if (!capture.warnedOversize && worker->oversizeDrops() > 0) {
        capture.warnedOversize = true;
        m_log->warn(m_tag, QStringLiteral("Dropped a frame of ") + capture.deviceId +
                               QStringLiteral(" that grew past %1 MiB without an end marker")
                                   .arg(worker->maxFrameBytes() / (1024 * 1024)));
    }
    if (!capture.warnedMalformed && worker->malformedDrops() > 0) {
        capture.warnedMalformed = true;
        m_log->warn(m_tag, QStringLiteral("Dropped data of ") + capture.deviceId +
                               QStringLiteral(" that did not read as parts of a Motion-JPEG stream"));
    }
}

} // namespace camloom
