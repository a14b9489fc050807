/*
 * Runs the MJPEG share: it binds an HTTP server, admits requests by token, serves a small viewer
 * page and sends each viewer a multipart stream of JPEG frames. Camera signals publish frames into
 * m_frames, where the server's threads wait for newer ones. Feeds and the client list belong to
 * this object's thread, so the serving threads report viewers through queued calls. Two counters
 * separate old from current: m_run marks one server run, and m_tokenGeneration one token. A camera
 * is asked for JPEG only while a viewer watches it.
 */
#include "streamservice.h"

#include "camera/capture/framestream.h"
#include "log/loggingservice.h"
#include "shareconnection.h"
#include "sharehttpserver.h"
#include "sharetoken.h"

#include <QNetworkInterface>

#include <cerrno>
#include <cstring>

namespace camloom {

const std::string StreamService::ViewerPage =
    "        <html>\n"
    "        <body style=\"background:#111;display:flex;justify-content:center;align-items:center;"
    "height:100vh;margin:0;\">\n"
    "          <img src=\"/stream\" style=\"max-width:100%;max-height:100%;object-fit:contain;\" />\n"
    "        </body>\n"
    "        </html>\n"
    "        ";

namespace {

// Written by hand because httplib keeps headers sorted by name, and this answer has a fixed order.
constexpr std::string_view StreamHead = "HTTP/1.1 200 OK\r\n"
                                        "Content-Type: multipart/x-mixed-replace; boundary=frame\r\n"
                                        "Cache-Control: no-cache\r\n"
                                        "Connection: close\r\n"
                                        "Pragma: no-cache\r\n"
                                        "Referrer-Policy: no-referrer\r\n"
                                        "X-Content-Type-Options: nosniff\r\n"
                                        "\r\n";

// Exactly what the page uses: its inline style attributes and one image from its own origin. Nothing
// else may load or run, and no other site may frame it.
constexpr char PagePolicy[] = "default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; "
                              "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// How often a stream without new frames looks whether its client is still there.
constexpr auto PeerCheckInterval = std::chrono::milliseconds(250);

InterfaceListing systemInterfaces()
{
    InterfaceListing listing;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        QList<QHostAddress> addresses;
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries)
            addresses.append(entry.ip());
        listing.interfaces.append(addresses);
    }
    return listing;
}

// Returns the value of the first cookie with this name, or an empty string. With the header "a=1;
// b=2" and the name "b", the first pass sees "a=1" and moves to position 4; the second strips the
// leading space and returns "2". Testing for '=' right after the name keeps "b" from matching
// "bc=2".
std::string cookieValue(const httplib::Request &request, const std::string &name)
{
    const std::size_t count = request.get_header_value_count("Cookie");
    for (std::size_t i = 0; i < count; ++i) {
        const std::string header = request.get_header_value("Cookie", i);
        std::size_t pos = 0;
        while (pos < header.size()) {
            std::size_t end = header.find(';', pos);
            if (end == std::string::npos)
                end = header.size();
            std::string_view pair(header.data() + pos, end - pos);
            while (!pair.empty() && pair.front() == ' ')
                pair.remove_prefix(1);
            if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
                return std::string(pair.substr(name.size() + 1));
            pos = end + 1;
        }
    }
    return {};
}

// Why the server cannot listen, as a user can act on it: the port is the one thing they can change.
QString startProblem(int error, const QString &address, int port)
{
    switch (error) {
    case EADDRINUSE:
        return QStringLiteral("Port %1 is in use by another program").arg(port);
    case EACCES:
        return QStringLiteral("Port %1 may only be used with administrator rights").arg(port);
    case EADDRNOTAVAIL:
        return QStringLiteral("The address %1 is not available on this computer").arg(address);
    // The bind failed without leaving an error number, so the message has no system reason to
    // quote.
    case 0:
        return QStringLiteral("The share cannot listen on port %1").arg(port);
    default:
        return QStringLiteral("The share cannot listen on port %1: %2")
            .arg(port)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

} // namespace

StreamService::StreamService(LoggingService *log, ShareServerOptions options, QObject *parent)
    : QObject(parent), m_log(log), m_options(std::move(options)), m_defaultPort(m_options.port)
{
    // Filled in here so that _findLocalIp() can call the function without testing it.
    if (!m_options.listInterfaces)
        m_options.listInterfaces = systemInterfaces;
}

StreamService::~StreamService()
{
    // The log may already be gone when the owner tears down; the threads must still be joined.
    shutDown(true);
}

// Sets up the handlers, binds, and only then starts the listening thread, so a port problem is
// reported to the caller directly. On failure it returns nothing and leaves m_server null, so a
// later start can try again.
std::optional<StreamStart> StreamService::start()
{
    m_lastStartError.clear();
    if (m_server) {
        m_log->warn(Tag, QStringLiteral("Server already running"));
        return std::nullopt;
    }

    auto server = std::make_unique<ShareHttpServer>(m_options);
    // Runs before routing, so a request without a valid token gets 401 even for a path that does
    // not exist.
    server->set_pre_routing_handler([this](const httplib::Request &request, httplib::Response &response) {
        return _authMiddleware(request, response);
    });
    server->Get("/", [this](const httplib::Request &request, httplib::Response &response) {
        servePage(request, response);
    });
    server->Get("/stream", [this](const httplib::Request &request, httplib::Response &response) {
        serveStream(request, response);
    });
    // Fills in only a 404 that has no body yet, which is how an unknown path arrives here; the
    // "Camera not found" answer of serveStream() keeps its own text.
    server->set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request &, httplib::Response &response) {
            if (response.status != 404 || !response.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            response.set_content("Route not found", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }));
    server->set_exception_handler([](const httplib::Request &, httplib::Response &response,
                                     std::exception_ptr) { response.status = 500; });

    const int port = server->bindTo(m_options.bindAddress.toStdString(), m_options.port);
    if (port < 0) {
        // Saved at once, because the logging calls that follow may overwrite errno.
        const int error = errno;
        m_log->error(Tag, QStringLiteral("Failed to start server: ") +
                              (error ? QString::fromLocal8Bit(std::strerror(error))
                                     : QStringLiteral("cannot listen on %1:%2")
                                           .arg(m_options.bindAddress)
                                           .arg(m_options.port)));
        m_lastStartError = startProblem(error, m_options.bindAddress, m_options.port);
        return std::nullopt;
    }

    // The server has to be in place and m_run raised before the thread starts: the listener and
    // the request handlers both read them.
    m_server = std::move(server);
    ++m_run;
    m_listenerDone = false;
    m_listener = std::thread([this] {
        m_server->listen_after_bind();
        // Ends the wait below when listening returns before the server was ever seen running;
        // without it that loop could spin forever.
        m_listenerDone = true;
    });
    // stop() can only end a server that has entered its accept loop.
    while (!m_server->is_running() && !m_listenerDone)
        std::this_thread::yield();
    if (!m_server->is_running()) {
        m_listener.join();
        m_server.reset();
        m_log->error(Tag, QStringLiteral("Failed to start server: the server stopped listening"));
        m_lastStartError = QStringLiteral("The share stopped as soon as it started");
        return std::nullopt;
    }

    const QString localIp = _findLocalIp();
    // Records the port actually bound, which differs from the requested one when that was 0.
    m_config = StreamConfig{true, port, 75};
    m_log->info(Tag, QStringLiteral("MJPEG server started on ") +
                         (localIp.isNull() ? QStringLiteral("unknown") : localIp) + QLatin1Char(':') +
                         QString::number(port));
    return StreamStart{localIp, port};
}

void StreamService::stop()
{
    shutDown(false);
}

// Ends the run and waits for its threads; does nothing when no server exists. When quiet it
// neither logs nor emits, but still clears the client list and withdraws the JPEG requests.
void StreamService::shutDown(bool quietly)
{
    if (!m_server)
        return;
    // The order matters. closeAll() raises the closing flag and ends the connections, wakeAll()
    // then lets waiting streams see that flag, and stop() ends the accept loop. The listener must
    // be joined before the server is destroyed, because it runs inside it.
    m_server->closeAll();
    m_frames.wakeAll();
    m_server->stop();
    m_listener.join();
    m_server.reset();

    // Events the server threads posted before they ended belong to this finished run.
    const QList<quint64> remaining = m_clients.keys();
    for (const quint64 client : remaining) {
        m_clients.remove(client);
        if (!quietly)
            m_log->info(Tag, QStringLiteral("Client disconnected (%1 remaining)").arg(m_clients.size()));
    }
    // With the client list now empty, this tells every feed that its JPEG is no longer wanted.
    updateJpegWants();
    // Makes connect and disconnect calls still queued from this run stale, so they cannot change
    // the counts of the next one.
    ++m_run;
    m_config.enabled = false;
    if (!quietly) {
        if (!remaining.isEmpty())
            Q_EMIT clientCountChanged(0);
        m_log->info(Tag, QStringLiteral("MJPEG server stopped"));
    }
}

void StreamService::setToken(const QString &token)
{
    {
        // Token and generation change under one lock, and admission() reads them under the same
        // one. Otherwise a request could match the old token yet be marked with the new
        // generation, and so outlive the reset.
        std::lock_guard lock(m_tokenMutex);
        m_token = token.toStdString();
        ++m_tokenGeneration;
    }
    const quint64 generation = m_tokenGeneration.load();
    if (m_server) {
        // Generation 0 marks a connection not yet admitted, which is left to pass the token check
        // itself. After a change to generation 3, connections marked 2 are closed while those
        // marked 0 or 3 stay.
        m_server->closeWhere([generation](const ShareConnection &connection) {
            return connection.tokenGeneration != 0 && connection.tokenGeneration != generation;
        });
    }
    // Streams waiting for a frame wake up, find their generation outdated and end.
    m_frames.wakeAll();
}

// Brings the feeds in line with the given list: new streams are connected, unchanged ones are left
// alone and missing ones dropped. Null and closed streams are skipped.
void StreamService::setSources(const QList<FrameStream *> &streams, const QString &defaultCameraId)
{
    QSet<QString> wanted;
    for (FrameStream *stream : streams) {
        if (!stream || stream->isClosed())
            continue;
        const QString id = stream->deviceId();
        wanted.insert(id);
        // The same stream under the same id keeps its feed and connections. A different stream
        // under a known id replaces the old feed, which is dropped first so that two streams never
        // publish under one id.
        if (m_feeds.contains(id) && m_feeds.value(id).stream == stream)
            continue;
        dropFeed(id);
        Feed feed;
        feed.stream = stream;
        feed.connections.append(connect(stream, &FrameStream::frameReady, this,
                                        [this, id](const QByteArray &jpeg) { m_frames.publish(id, jpeg); }));
        feed.connections.append(connect(stream, &FrameStream::closed, this, [this, id] { dropFeed(id); }));
        feed.connections.append(connect(stream, &QObject::destroyed, this, [this, id] { dropFeed(id); }));
        m_feeds.insert(id, feed);
        m_frames.addCamera(id);
    }
    updateJpegWants();
    // Works on a copy of the keys, because dropFeed() erases from m_feeds during the loop.
    const QStringList current = m_feeds.keys();
    for (const QString &id : current) {
        if (!wanted.contains(id))
            dropFeed(id);
    }
    // The requested default counts only if it is among the open streams; otherwise the first in
    // the list takes its place, and an empty list leaves no default.
    QString chosen = defaultCameraId;
    if (!wanted.contains(chosen))
        chosen = streams.isEmpty() || !streams.first() ? QString() : streams.first()->deviceId();
    m_frames.setDefaultCamera(chosen);
    // Needed again because viewers who named no camera follow the default, which may just have
    // changed.
    updateJpegWants();
}

// Does nothing for an unknown id, which setSources() relies on when it calls this for a camera it
// has not seen before. The signals are disconnected before the camera is removed, so no further
// frame is published under the id.
void StreamService::dropFeed(const QString &cameraId)
{
    const auto it = m_feeds.find(cameraId);
    if (it == m_feeds.end())
        return;
    for (const QMetaObject::Connection &connection : std::as_const(it->connections))
        disconnect(connection);
    if (it->stream)
        it->stream->wantJpeg(this, false);
    m_feeds.erase(it);
    m_frames.removeCamera(cameraId);
}

QString StreamService::_findLocalIp()
{
    const InterfaceListing listing = m_options.listInterfaces();
    if (!listing.error.isEmpty()) {
        m_log->error(Tag, QStringLiteral("Failed to get local IP: ") + listing.error);
        return {};
    }
    return pickLocalIp(listing.interfaces);
}

QString StreamService::pickLocalIp(const QList<QList<QHostAddress>> &interfaces)
{
    for (const QList<QHostAddress> &addresses : interfaces) {
        for (const QHostAddress &address : addresses) {
            if (address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const quint32 ip = address.toIPv4Address();
            const bool loopback = (ip >> 24) == 127;
            const bool linkLocal = (ip >> 16) == 0xA9FE; // 169.254.0.0/16
            if (!loopback && !linkLocal)
                return address.toString();
        }
    }
    return {};
}

StreamService::Admission StreamService::admission(const httplib::Request &request, quint64 &generation) const
{
    std::string token;
    {
        std::lock_guard lock(m_tokenMutex);
        token = m_token;
        generation = m_tokenGeneration.load();
    }
    // Until a token has been set, nobody is admitted.
    if (token.empty())
        return Admission::Refused;
    // A wrong token in the query does not refuse the request yet; a matching cookie can still
    // admit it.
    if (request.has_param("token") && ShareToken::matches(request.get_param_value("token"), token))
        return Admission::ByQuery;
    if (ShareToken::matches(cookieValue(request, CookieName), token))
        return Admission::ByCookie;
    return Admission::Refused;
}

httplib::Server::HandlerResponse StreamService::_authMiddleware(const httplib::Request &request,
                                                                httplib::Response &response)
{
    quint64 generation = 0;
    const Admission admitted = admission(request, generation);
    if (admitted == Admission::Refused) {
        response.status = 401;
        response.set_content("Unauthorized", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    }
    // The generation lets setToken() find this connection later, and the query flag tells
    // servePage() whether to hand out the cookie.
    if (ShareConnection *connection = ShareConnection::current()) {
        connection->tokenGeneration = generation;
        connection->admittedByQuery = admitted == Admission::ByQuery;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

void StreamService::servePage(const httplib::Request &request, httplib::Response &response)
{
    response.set_content(ViewerPage, "text/html");
    response.set_header("Cache-Control", "no-store");
    response.set_header("Content-Security-Policy", PagePolicy);
    // The page's <img src="/stream"> carries no query; the cookie admits it instead.
    const ShareConnection *connection = ShareConnection::current();
    if (connection && connection->admittedByQuery) {
        // The query value has just matched the token, so it consists of base64url characters and
        // needs no quoting in the cookie.
        response.set_header("Set-Cookie", CookieName + '=' + request.get_param_value("token") +
                                              "; HttpOnly; SameSite=Strict; Path=/");
    }
}

// Runs on a serving thread for as long as the viewer stays. Until takeOver() refusals go out as
// ordinary httplib responses, so the camera check and the stream slot come first; after it, this
// method writes the bytes itself. An empty camera name means the default camera.
void StreamService::serveStream(const httplib::Request &request, httplib::Response &response)
{
    ShareConnection *connection = ShareConnection::current();
    if (!connection) {
        response.status = 500;
        return;
    }
    QString camera;
    if (request.has_param("camera")) {
        camera = QString::fromStdString(request.get_param_value("camera"));
        if (!m_frames.hasCamera(camera)) {
            response.status = 404;
            response.set_content("Camera not found", "text/plain");
            return;
        }
    }

    if (!m_server->startStream(*connection)) {
        response.status = 503;
        response.set_content("Service Unavailable", "text/plain");
        return;
    }

    connection->takeOver();
    // A HEAD request gets the response head alone and is never counted as a viewer.
    if (!connection->send({StreamHead}) || request.method == "HEAD")
        return;

    // Both numbers travel with the queued calls: the run exposes events from an ended server, and
    // the client number pairs a disconnect with its connect.
    const quint64 run = m_run.load();
    const quint64 client = ++m_nextClient;
    QMetaObject::invokeMethod(
        this, [this, run, client, camera] { clientConnected(run, client, camera); }, Qt::QueuedConnection);

    const quint64 generation = connection->tokenGeneration;
    // The plain pointer stays valid while streaming, because shutDown() joins the listener before
    // it destroys the server.
    const ShareHttpServer *server = m_server.get();
    const auto stopped = [&] { return server->isClosing() || m_tokenGeneration.load() != generation; };
    quint64 lastSerial = 0;
    for (;;) {
        const LatestFrames::Result next = m_frames.waitNewer(camera, lastSerial, PeerCheckInterval, stopped);
        if (next.status == LatestFrames::Wait::Stopped || next.status == LatestFrames::Wait::Gone)
            break;
        if (next.status == LatestFrames::Wait::Timeout) {
            // Without frames nothing is sent, so a departed client would go unnoticed; this check
            // frees its slot and thread even when the camera delivers nothing.
            if (connection->peerGone())
                break;
            continue;
        }
        const QByteArray &jpeg = next.frame.jpeg;
        const std::string partHead =
            "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) +
            "\r\n\r\n";
        if (!connection->send(
                {partHead, std::string_view(jpeg.constData(), std::size_t(jpeg.size())), "\r\n"}))
            break;
        // Passed back to waitNewer() so that the frame just sent is not delivered again.
        lastSerial = next.frame.serial;
    }

    QMetaObject::invokeMethod(
        this, [this, run, client] { clientDisconnected(run, client); }, Qt::QueuedConnection);
}

void StreamService::clientConnected(quint64 run, quint64 client, const QString &camera)
{
    // A queued call from an earlier run is dropped; shutDown() has already settled that run's
    // clients.
    if (run != m_run.load() || !m_server)
        return;
    m_clients.insert(client, camera);
    m_log->info(Tag, QStringLiteral("Client connected (%1 total)").arg(m_clients.size()));
    updateJpegWants();
    Q_EMIT clientCountChanged(clientCount());
}

void StreamService::clientDisconnected(quint64 run, quint64 client)
{
    // remove() fails for a client that is not listed, so nothing is logged or signalled twice.
    if (run != m_run.load() || !m_clients.remove(client))
        return;
    m_log->info(Tag, QStringLiteral("Client disconnected (%1 remaining)").arg(m_clients.size()));
    updateJpegWants();
    Q_EMIT clientCountChanged(clientCount());
}

void StreamService::updateJpegWants()
{
    // A camera that decodes outside the app makes JPEG only for the share: only while someone watches it.
    const QString fallback = m_frames.defaultCamera();
    // With default "cam1" and two viewers, one naming no camera and one naming "cam2", the set
    // holds both ids; a feed "cam3" is then told that its JPEG is not wanted.
    QSet<QString> watched;
    for (const QString &camera : std::as_const(m_clients))
        watched.insert(camera.isEmpty() ? fallback : camera);
    for (auto it = m_feeds.cbegin(); it != m_feeds.cend(); ++it) {
        if (it->stream)
            it->stream->wantJpeg(this, watched.contains(it.key()));
    }
}

} // namespace camloom
