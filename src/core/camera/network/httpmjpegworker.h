#pragma once

#include "camera/capture/captureworker.h"
#include "camera/capture/mjpegsplitter.h"
#include "multipartmjpeg.h"
#include "networkaddress.h"

#include <QList>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace camloom {

// A live capture that the app reads itself: a Motion-JPEG stream over HTTP(S), multipart/x-mixed-replace
// (as Camloom shares it) or JPEG pictures back to back. No process is involved, so no secret of the
// address can show on a command line; the password goes to the server only when it asks for one.
// Connecting, and every wait for more data, gives up after the read timeout.
class HttpMjpegWorker : public CaptureWorker
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds DefaultReadTimeout{5000};
    // What the reply may hold before it stops reading the socket: a server that sends faster than the
    // pictures are cut is slowed down by TCP, not buffered by the app. It is also the most one read hands
    // the parser, which keeps each step on the GUI thread short.
    static constexpr qint64 ReadBufferBytes = 512 * 1024;

    HttpMjpegWorker(NetworkAddress address, QNetworkAccessManager *network, QObject *parent = nullptr,
                    std::chrono::milliseconds readTimeout = DefaultReadTimeout);
    ~HttpMjpegWorker() override;

    void start() override;
    void terminate() override;
    bool isRunning() const override { return m_running; }
    QCoro::Task<bool> waitForExit(std::chrono::milliseconds timeout) override;
    QString failure() const override { return m_failure; }
    void takeFrames(const std::function<void(QByteArray &&)> &onFrame) override;
    qsizetype oversizeDrops() const override;
    qsizetype malformedDrops() const override;
    qsizetype maxFrameBytes() const override { return MjpegSplitter::DefaultMaxFrameBytes; }

Q_SIGNALS:
    // Internal: ends a waitForExit() whose time ran out.
    void exitWaitOver();

private:
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void fail(const QString &reason);
    QString socketProblem(QNetworkReply::NetworkError error) const;

    NetworkAddress m_address;
    QPointer<QNetworkAccessManager> m_network;
    QPointer<QNetworkReply> m_reply;
    QTimer m_idle;
    bool m_running = false;
    bool m_stopping = false;
    bool m_timedOut = false;
    bool m_gotData = false;
    bool m_askedForCredentials = false;
    std::optional<MultipartMjpeg> m_multipart;
    std::optional<MjpegSplitter> m_raw;
    QList<QByteArray> m_frames;
    QString m_failure;
};

} // namespace camloom
