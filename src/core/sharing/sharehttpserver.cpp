#include "sharehttpserver.h"

#include "connectionpool.h"
#include "shareconnection.h"

#include <sys/socket.h>
#include <unistd.h>

namespace camloom {

namespace {

constexpr std::string_view TooBusy = "HTTP/1.1 503 Service Unavailable\r\n"
                                     "Content-Type: text/plain\r\n"
                                     "Content-Length: 19\r\n"
                                     "Connection: close\r\n"
                                     "\r\n"
                                     "Service Unavailable";
constexpr std::string_view HeadTooLarge = "HTTP/1.1 431 Request Header Fields Too Large\r\n"
                                          "Content-Length: 0\r\n"
                                          "Connection: close\r\n"
                                          "\r\n";
constexpr std::string_view TooSlow = "HTTP/1.1 408 Request Timeout\r\n"
                                     "Content-Length: 0\r\n"
                                     "Connection: close\r\n"
                                     "\r\n";

// A few threads beyond the connection ceiling, so that refusing a connection never waits behind the
// connections being served.
constexpr int SpareThreads = 4;

} // namespace

ShareHttpServer::ShareHttpServer(const ShareServerOptions &options) : m_options(options)
{
    const int maxThreads = options.maxConnections + SpareThreads;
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
}

ShareHttpServer::~ShareHttpServer() = default;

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
    ShareConnection connection(sock, m_options.timeout, m_closing);
    if (m_open.fetch_add(1) >= m_options.maxConnections) {
        m_open.fetch_sub(1);
        connection.answerAndClose(TooBusy);
        return false;
    }
    bool served = false;
    if (registerConnection(&connection)) {
        std::string_view refusal;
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
        if (!refusal.empty())
            connection.answerAndClose(refusal);
    }
    connection.close();
    m_open.fetch_sub(1);
    return served;
}

} // namespace camloom
