#include "sharehttpserver.h"

#include "connectionpool.h"
#include "shareconnection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace camloom {

namespace {

// The answers written before httplib sees a request. They carry the headers every answer carries (the
// post-routing handler adds them to httplib's own).
constexpr std::string_view TooBusy = "HTTP/1.1 503 Service Unavailable\r\n"
                                     "Content-Type: text/plain\r\n"
                                     "Content-Length: 19\r\n"
                                     "Connection: close\r\n"
                                     "Referrer-Policy: no-referrer\r\n"
                                     "X-Content-Type-Options: nosniff\r\n"
                                     "\r\n"
                                     "Service Unavailable";
constexpr std::string_view HeadTooLarge = "HTTP/1.1 431 Request Header Fields Too Large\r\n"
                                          "Content-Length: 0\r\n"
                                          "Connection: close\r\n"
                                          "Referrer-Policy: no-referrer\r\n"
                                          "X-Content-Type-Options: nosniff\r\n"
                                          "\r\n";
constexpr std::string_view TooSlow = "HTTP/1.1 408 Request Timeout\r\n"
                                     "Content-Length: 0\r\n"
                                     "Connection: close\r\n"
                                     "Referrer-Policy: no-referrer\r\n"
                                     "X-Content-Type-Options: nosniff\r\n"
                                     "\r\n";

// Threads beyond the slots, so that refusing a connection never waits behind the connections that hold
// slots (each of those may hold its thread for long).
constexpr int SpareThreads = 8;

} // namespace

ShareHttpServer::ShareHttpServer(const ShareServerOptions &options)
    : m_options(options), m_limits({options.maxPending, options.maxPendingPerAddress, options.maxStreams,
                                    options.maxStreamsPerAddress})
{
    const int maxThreads = options.maxPending + options.maxStreams + SpareThreads;
    new_task_queue = [maxThreads] { return new ConnectionPool(maxThreads); };
    // Without SO_REUSEPORT (httplib's default on Linux) a second server on the same port fails to bind
    // instead of silently sharing the port with the first.
    set_socket_options([](socket_t sock) {
        int on = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options.timeout);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(options.timeout - seconds);
    set_read_timeout(seconds.count(), micros.count());
    set_write_timeout(seconds.count(), micros.count());
    set_keep_alive_max_count(1);
    // No route takes a body; a small limit keeps a large one from being buffered.
    set_payload_max_length(std::size_t(options.maxHeaderBytes));
    set_post_routing_handler([](const httplib::Request &, httplib::Response &response) {
        // httplib announces ranges to HEAD requests only; a HEAD answer is the GET answer's head.
        response.headers.erase("Accept-Ranges");
        response.set_header("Referrer-Policy", "no-referrer");
        response.set_header("X-Content-Type-Options", "nosniff");
    });
}

ShareHttpServer::~ShareHttpServer() = default;

int ShareHttpServer::bindTo(const std::string &host, int port)
{
    errno = 0;
    if (port == 0) {
        port = bind_to_any_port(host);
        if (port <= 0)
            return -1;
    } else if (!bind_to_port(host, port)) {
        return -1;
    }
    // httplib listens with the backlog it was built with (5 in the distributions' builds); listening
    // again on the bound socket only changes the backlog.
    if (::listen(svr_sock_, m_options.listenBacklog) != 0) {
        const int error = errno;
        ::close(svr_sock_.exchange(INVALID_SOCKET));
        errno = error;
        return -1;
    }
    return port;
}

bool ShareHttpServer::startStream(ShareConnection &connection)
{
    if (connection.slot != ConnectionLimits::Slot::Pending || !m_limits.promote(connection.address))
        return false;
    connection.slot = ConnectionLimits::Slot::Stream;
    return true;
}

void ShareHttpServer::closeAll()
{
    std::lock_guard lock(m_registryMutex);
    m_closing = true;
    for (ShareConnection *connection : m_connections)
        connection->abort();
}

void ShareHttpServer::closeWhere(const std::function<bool(const ShareConnection &)> &which)
{
    std::lock_guard lock(m_registryMutex);
    for (ShareConnection *connection : m_connections) {
        if (which(*connection))
            connection->abort();
    }
}

bool ShareHttpServer::registerConnection(ShareConnection *connection)
{
    std::lock_guard lock(m_registryMutex);
    if (m_closing)
        return false;
    m_connections.insert(connection);
    return true;
}

void ShareHttpServer::unregisterConnection(ShareConnection *connection)
{
    std::lock_guard lock(m_registryMutex);
    m_connections.erase(connection);
}

bool ShareHttpServer::process_and_close_socket(socket_t sock)
{
    ShareConnection connection(sock, m_options.requestTimeout, m_options.timeout, m_closing, &m_closer);
    connection.address = connection.peerAddress();
    if (m_closing.load())
        return false;
    if (!m_limits.admit(connection.address)) {
        connection.answerAndClose(TooBusy);
        return false;
    }
    connection.slot = ConnectionLimits::Slot::Pending;

    bool served = false;
    std::string_view refusal;
    if (registerConnection(&connection)) {
        switch (connection.readHead(m_options.maxHeaderBytes)) {
        case ShareConnection::Head::Complete: {
            ShareConnection::Scope scope(&connection);
            bool closeRequested = false;
            served = process_request(connection, true, closeRequested, nullptr);
            break;
        }
        case ShareConnection::Head::TooLarge:
            refusal = HeadTooLarge;
            break;
        case ShareConnection::Head::TimedOut:
            refusal = TooSlow;
            break;
        case ShareConnection::Head::Closed:
            break;
        }
        // Unregistered before the socket closes, so closeAll() never touches a reused descriptor.
        unregisterConnection(&connection);
    }
    // Given back before the peer sees the end, so that a client that connects again right after it is
    // never refused for a slot that its previous connection still held.
    m_limits.release(connection.address, connection.slot);
    connection.slot = ConnectionLimits::Slot::None;
    if (!refusal.empty())
        connection.answerAndClose(refusal);
    connection.close();
    return served;
}

} // namespace camloom
