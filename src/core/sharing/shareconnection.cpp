/*
 * Reads a request from a socket and sends its answer, with waits bounded by deadlines. readHead()
 * gathers bytes until the blank line; read() first replays that buffer and only then takes body
 * bytes from the socket. Receiving shares one deadline fixed at construction, whereas sending gets
 * a fresh time-out each time the socket has no room. Both use non-blocking calls and do their
 * waiting in waitFor(), which also gives up once the closing flag is set.
 */
#include "shareconnection.h"

#include "lingeringcloser.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <strings.h>
#include <utility>
#include <vector>

namespace camloom {

namespace {

#ifdef MSG_NOSIGNAL
// Sending to a peer that has gone then fails with an error instead of raising SIGPIPE, which by
// default ends the process.
constexpr int SendFlags = MSG_NOSIGNAL | MSG_DONTWAIT;
#else
constexpr int SendFlags = MSG_DONTWAIT; // SO_NOSIGPIPE is set on the socket instead
#endif

#ifdef POLLRDHUP
constexpr short HangUpEvents = POLLRDHUP | POLLHUP | POLLERR | POLLNVAL;
#else
constexpr short HangUpEvents = POLLHUP | POLLERR | POLLNVAL;
#endif

// Setting the closing flag does not wake a poll, so this bounds how long a wait can go on without
// noticing it.
constexpr auto Slice = std::chrono::milliseconds(200);
constexpr std::string_view HeadEnd = "\r\n\r\n";

thread_local ShareConnection *currentConnection = nullptr;

// The search starts at the first line break, which passes over the request line. The colon must
// follow the name directly, so "Content-Length-X:" does not match "Content-Length".
bool headHasField(std::string_view head, std::string_view name)
{
    // Field names start a line; compared without regard to case.
    for (std::size_t pos = head.find("\r\n"); pos != std::string_view::npos;
         pos = head.find("\r\n", pos + 2)) {
        const std::string_view line = head.substr(pos + 2);
        if (line.size() > name.size() && line[name.size()] == ':' &&
            ::strncasecmp(line.data(), name.data(), name.size()) == 0)
            return true;
    }
    return false;
}

// The numeric flags avoid a name lookup, which could block. If the conversion fails, both outputs
// keep their earlier values.
void addressText(const sockaddr_storage &address, socklen_t length, std::string &ip, int &port)
{
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr *>(&address), length, host, sizeof host, service,
                      sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

} // namespace

ShareConnection::ShareConnection(int fd, std::chrono::milliseconds requestTimeout,
                                 std::chrono::milliseconds timeout, const std::atomic<bool> &closing,
                                 LingeringCloser *closer)
    : m_fd(fd), m_timeout(timeout), m_closing(closing), m_closer(closer),
      m_requestDeadline(Clock::now() + requestTimeout)
{
#ifdef SO_NOSIGPIPE
    int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
}

ShareConnection::~ShareConnection()
{
    close();
}

bool ShareConnection::waitFor(short events, Clock::time_point deadline) const
{
    for (;;) {
        if (m_closing.load())
            return false;
        // Rounded up, so that a wait that ran out has really reached its deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{m_fd, events, 0};
        const int n = ::poll(&p, 1, int(std::min(left, std::chrono::milliseconds(Slice)).count()));
        // A hang-up or error counts as ready too, so that the caller's next receive or send
        // reports it.
        if (n > 0)
            return (p.revents & (events | POLLHUP | POLLERR)) != 0 && (p.revents & POLLNVAL) == 0;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

ShareConnection::Head ShareConnection::readHead(int maxBytes)
{
    std::array<char, 4096> chunk{};
    for (;;) {
        const std::size_t end = m_buffer.find(HeadEnd);
        if (end != std::string::npos) {
            m_headEnd = end + HeadEnd.size();
            const std::string_view head(m_buffer.data(), m_headEnd);
            // Without either field read() reports the end once the buffer is used up, instead of
            // waiting on the socket.
            m_mayHaveBody = headHasField(head, "Content-Length") || headHasField(head, "Transfer-Encoding");
            // One chunk can carry the buffer past the limit and contain the end of the head as
            // well, so the size is checked here too.
            return m_headEnd <= std::size_t(maxBytes) ? Head::Complete : Head::TooLarge;
        }
        if (m_buffer.size() >= std::size_t(maxBytes))
            return Head::TooLarge;
        // waitFor() also fails when the server is closing or the poll breaks; only a deadline that
        // has really passed counts as a time-out.
        if (!waitFor(POLLIN, m_requestDeadline))
            return !m_closing.load() && Clock::now() >= m_requestDeadline ? Head::TimedOut : Head::Closed;
        const ssize_t n = ::recv(m_fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n == 0)
            return Head::Closed;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return Head::Closed;
        }
        m_buffer.append(chunk.data(), std::size_t(n));
    }
}

bool ShareConnection::is_readable() const
{
    return m_offset < m_buffer.size() || waitFor(POLLIN, m_requestDeadline);
}

bool ShareConnection::is_writable() const
{
    return waitFor(POLLOUT, Clock::now() + m_timeout);
}

ssize_t ShareConnection::read(char *ptr, size_t size)
{
    // Hands out the head and any body bytes that arrived with it. With 300 bytes buffered and room
    // for 200, the first call gives 200 and the next 100.
    if (m_offset < m_buffer.size()) {
        const std::size_t n = std::min(size, m_buffer.size() - m_offset);
        std::copy_n(m_buffer.data() + m_offset, n, ptr);
        m_offset += n;
        return ssize_t(n);
    }
    // Only a request body gets here; it has the rest of the request's time. A request without a length
    // has no body (httplib would otherwise wait for the peer to close).
    if (!m_mayHaveBody)
        return 0;
    for (;;) {
        if (!waitFor(POLLIN, m_requestDeadline))
            return -1;
        const ssize_t n = ::recv(m_fd, ptr, size, MSG_DONTWAIT);
        if (n >= 0)
            return n;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return -1;
    }
}

ssize_t ShareConnection::write(const char *ptr, size_t size)
{
    if (m_takenOver)
        return -1;
    return send({std::string_view(ptr, size)}) ? ssize_t(size) : -1;
}

bool ShareConnection::send(std::initializer_list<std::string_view> pieces)
{
    // Gathering the pieces lets them leave in one call without being copied together. The views
    // must stay valid until this method returns.
    std::vector<iovec> vectors;
    vectors.reserve(pieces.size());
    for (const std::string_view piece : pieces) {
        if (!piece.empty())
            vectors.push_back({const_cast<char *>(piece.data()), piece.size()});
    }
    std::size_t first = 0;
    while (first < vectors.size()) {
        if (m_closing.load())
            return false;
        msghdr message{};
        message.msg_iov = vectors.data() + first;
        message.msg_iovlen = decltype(message.msg_iovlen)(vectors.size() - first);
        const ssize_t sent = ::sendmsg(m_fd, &message, SendFlags);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            // The stall time-out counts from the last progress, so a slow but moving client stays.
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(POLLOUT, Clock::now() + m_timeout))
                continue;
            return false;
        }
        std::size_t left = std::size_t(sent);
        // Skips the pieces that went out whole and trims the one that was cut. If 120 bytes of
        // pieces of 100 and 50 were sent, the first is skipped and the second starts 20 bytes in
        // with 30 left.
        while (first < vectors.size() && left >= vectors[first].iov_len)
            left -= vectors[first++].iov_len;
        if (left > 0) {
            vectors[first].iov_base = static_cast<char *>(vectors[first].iov_base) + left;
            vectors[first].iov_len -= left;
        }
    }
    return true;
}

bool ShareConnection::peerGone()
{
    pollfd p{m_fd, short(POLLIN | HangUpEvents), 0};
    // A zero time-out makes this a query that does not wait; with nothing pending the peer counts
    // as present.
    if (::poll(&p, 1, 0) <= 0)
        return false;
    if (p.revents & HangUpEvents)
        return true;
    std::array<char, 4096> sink{};
    // Readability alone does not tell data from the end of the stream; only a receive that returns
    // 0 does.
    const ssize_t n = ::recv(m_fd, sink.data(), sink.size(), MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

void ShareConnection::abort()
{
    // The descriptor is shut down but not closed, because the serving thread still uses it.
    // Closing it here could let its number be reused under that thread.
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

void ShareConnection::answerAndClose(std::string_view response)
{
    m_takenOver = true;
    // A single attempt that does not wait, so a peer that takes nothing cannot hold the thread;
    // whatever does not fit is dropped.
    if (m_fd >= 0)
        (void)::send(m_fd, response.data(), response.size(), SendFlags);
    close();
}

void ShareConnection::close()
{
    if (m_fd < 0)
        return;
    if (m_closer) {
        // m_fd is cleared before the closer gets the descriptor, so a later close() or the
        // destructor finds -1 and does not close a number that may be in use again.
        m_closer->close(std::exchange(m_fd, -1));
        return;
    }
    // Closing with unread bytes would reset the connection and could destroy the answer before the
    // peer reads it; so half-close, take what is still in flight for a moment, then close.
    ::shutdown(m_fd, SHUT_WR);
    const auto deadline = Clock::now() + std::chrono::milliseconds(200);
    std::array<char, 4096> sink{};
    std::size_t drained = 0;
    // Both limits are needed: the byte count stops a fast sender early, and the deadline ends the
    // wait for a silent peer.
    while (drained < 256 * 1024) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{m_fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
            break;
        const ssize_t n = ::recv(m_fd, sink.data(), sink.size(), MSG_DONTWAIT);
        if (n <= 0)
            break;
        drained += std::size_t(n);
    }
    ::close(m_fd);
    m_fd = -1;
}

void ShareConnection::get_remote_ip_and_port(std::string &ip, int &port) const
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        addressText(address, length, ip, port);
}

std::string ShareConnection::peerAddress() const
{
    std::string ip;
    int port = 0;
    get_remote_ip_and_port(ip, port);
    return ip;
}

void ShareConnection::get_local_ip_and_port(std::string &ip, int &port) const
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        addressText(address, length, ip, port);
}

ShareConnection *ShareConnection::current()
{
    return currentConnection;
}

ShareConnection::Scope::Scope(ShareConnection *connection)
{
    currentConnection = connection;
}

ShareConnection::Scope::~Scope()
{
    // The thread outlives the connection, so the pointer must not stay behind. It becomes null
    // rather than the previous value, so scopes on one thread must not be nested.
    currentConnection = nullptr;
}

} // namespace camloom
