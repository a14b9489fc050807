#pragma once

#include "latestframes.h"
#include "shareserveroptions.h"
#include "streamconfig.h"

#include <httplib.h>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace camloom {

class FrameStream;
class LoggingService;
class ShareHttpServer;

// What a successful start reports: the address other devices should use (null when none was found)
// and the port the server listens on.
struct StreamStart
{
    QString localIp;
    int port = 7373;
};

// The LAN share server: a viewer page at "/" and the shared camera as Motion-JPEG at "/stream", both
// behind the share token. Requests are served on the server's own threads, which only read the newest
// frames and post client arrivals and departures back here; everything else runs on the GUI thread.
class StreamService : public QObject
{
    Q_OBJECT

public:
    static inline const QString Tag = QStringLiteral("StreamService");
    static const std::string ViewerPage;
    static inline const std::string CookieName = "camloom_share";

    explicit StreamService(LoggingService *log, ShareServerOptions options = {}, QObject *parent = nullptr);
    ~StreamService() override;

    // Null when the server did not start (already running, or the bind failed; both are logged, and
    // lastStartError() says why in a sentence for the user).
    std::optional<StreamStart> start();
    QString lastStartError() const { return m_lastStartError; }
    // The port the next start listens on, and the one it was made with.
    void setPort(int port) { m_options.port = port; }
    int defaultPort() const { return m_defaultPort; }
    // Ends every open connection at once; does nothing when the server is not running.
    void stop();
    bool isRunning() const { return m_server != nullptr; }
    const StreamConfig &config() const { return m_config; }
    // Clients with an open "/stream" response, as this thread has heard of them.
    int clientCount() const { return int(m_clients.size()); }

    // The token every request must carry. A new one ends every connection admitted with the old one.
    void setToken(const QString &token);

    // The cameras the share can send. A "/stream" request without camera= follows the default camera.
    void setSources(const QList<FrameStream *> &streams, const QString &defaultCameraId);
    LatestFrames &frames() { return m_frames; }

    // The first IPv4 address of the machine that is neither loopback nor link-local, or null.
    QString _findLocalIp();
    static QString pickLocalIp(const QList<QList<QHostAddress>> &interfaces);

Q_SIGNALS:
    void clientCountChanged(int count);

private:
    enum class Admission { Refused, ByQuery, ByCookie };

    httplib::Server::HandlerResponse _authMiddleware(const httplib::Request &request,
                                                     httplib::Response &response);
    Admission admission(const httplib::Request &request, quint64 &generation) const;
    void servePage(const httplib::Request &request, httplib::Response &response);
    void serveStream(const httplib::Request &request, httplib::Response &response);
    void clientConnected(quint64 run, quint64 client, const QString &camera);
    void clientDisconnected(quint64 run, quint64 client);
    void shutDown(bool quietly);
    void dropFeed(const QString &cameraId);
    // JPEG is made from a decoded camera's pictures only while a browser watches.
    void updateJpegWants();

    struct Feed
    {
        QPointer<FrameStream> stream;
        QList<QMetaObject::Connection> connections;
    };

    LoggingService *m_log;
    ShareServerOptions m_options;
    int m_defaultPort = 7373;
    QString m_lastStartError;
    StreamConfig m_config;
    LatestFrames m_frames;
    QHash<QString, Feed> m_feeds;

    std::unique_ptr<ShareHttpServer> m_server;
    std::thread m_listener;
    std::atomic<bool> m_listenerDone{false};

    mutable std::mutex m_tokenMutex;
    std::string m_token;
    std::atomic<quint64> m_tokenGeneration{0};

    // Runs are numbered so that client events still queued from an earlier run are ignored.
    std::atomic<quint64> m_run{0};
    std::atomic<quint64> m_nextClient{0};
    // Each connected client and the camera it watches ("": the default camera, whichever that is now).
    QHash<quint64, QString> m_clients;
};

} // namespace camloom
