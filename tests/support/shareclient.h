#pragma once

// A deliberately small HTTP client on raw sockets for the share server's tests and benchmark: it sees
// the bytes exactly as they arrive (header order, body bytes), can misbehave on purpose, and blocks
// only for as long as it is told to. Usable from any thread.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace camloom::test {

class ShareClient
{
public:
    using Clock = std::chrono::steady_clock;

    ShareClient() = default;
    ShareClient(const ShareClient &) = delete;
    ShareClient &operator=(const ShareClient &) = delete;
    // `from`: the local address to connect from (any 127.x.y.z works on Linux), so that a test can
    // stand for several machines.
    explicit ShareClient(std::string from) : m_from(std::move(from)) {}
    ShareClient(ShareClient &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1)), m_eof(other.m_eof), m_from(std::move(other.m_from)),
          m_data(std::move(other.m_data))
    {
    }
    ~ShareClient() { close(); }

    bool connect(int port, const char *host = "127.0.0.1")
    {
        close();
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_fd < 0)
            return false;
        if (!m_from.empty()) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, m_from.c_str(), &local.sin_addr);
            if (::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
                close();
                return false;
            }
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        ::inet_pton(AF_INET, host, &address.sin_addr);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            close();
            return false;
        }
        int on = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return true;
    }

    // Whether connecting from `from` can work: Linux has all of 127.0.0.0/8, other systems only
    // 127.0.0.1 unless set up. Asked without connecting anywhere.
    static bool canConnectFrom(const char *from)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0;
        ::close(fd);
        return bound;
    }

    bool send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes.remove_prefix(std::size_t(n));
        }
        return true;
    }

    // Connects and sends a GET (or another method) with optional extra header lines ("Name: value\r\n").
    bool request(int port, const std::string &target, const std::string &extraHeaders = {},
                 const std::string &method = "GET")
    {
        return connect(port) &&
               send(method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n");
    }

    // Reads whatever arrives until the predicate holds on everything read so far, the peer closes, or
    // the time runs out. Returns whether the predicate held.
    template<typename Predicate> bool readUntil(Predicate done, std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        while (!done(m_data)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || m_eof)
                return false;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0)
                continue;
            char buffer[65536];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                m_eof = true;
                return done(m_data);
            }
            m_data.append(buffer, std::size_t(n));
        }
        return true;
    }

    // Takes whatever has arrived, without waiting.
    void readAvailable()
    {
        char buffer[65536];
        while (m_fd >= 0 && !m_eof) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                m_data.append(buffer, std::size_t(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                m_eof = true;
            } else if (errno != EINTR) {
                return;
            }
        }
    }

    // Everything until the peer closes; false when it did not close in time.
    bool readToEnd(std::chrono::milliseconds timeout)
    {
        readUntil([](const std::string &) { return false; }, timeout);
        return m_eof;
    }

    bool readHead(std::chrono::milliseconds timeout)
    {
        return readUntil([](const std::string &d) { return d.find("\r\n\r\n") != std::string::npos; },
                         timeout);
    }

    bool peerClosed() const { return m_eof; }
    const std::string &data() const { return m_data; }
    std::string takeData() { return std::exchange(m_data, {}); }
    int fd() const { return m_fd; }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_eof = false;
    }

private:
    int m_fd = -1;
    bool m_eof = false;
    std::string m_from;
    std::string m_data;
};

// A response cut into its parts, headers in the order they came.
struct ShareResponse
{
    std::string statusLine;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::optional<std::string> header(std::string_view name) const
    {
        for (const auto &[key, value] : headers) {
            if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0)
                return value;
        }
        return std::nullopt;
    }

    static std::optional<ShareResponse> parse(const std::string &raw)
    {
        const std::size_t headEnd = raw.find("\r\n\r\n");
        if (headEnd == std::string::npos)
            return std::nullopt;
        ShareResponse response;
        std::size_t pos = raw.find("\r\n");
        response.statusLine = raw.substr(0, pos);
        if (response.statusLine.size() >= 12)
            response.status = std::atoi(response.statusLine.c_str() + 9);
        while (pos < headEnd) {
            const std::size_t lineStart = pos + 2;
            const std::size_t lineEnd = raw.find("\r\n", lineStart);
            const std::string line = raw.substr(lineStart, lineEnd - lineStart);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::size_t valueStart = colon + 1;
                while (valueStart < line.size() && line[valueStart] == ' ')
                    ++valueStart;
                response.headers.emplace_back(line.substr(0, colon), line.substr(valueStart));
            }
            pos = lineEnd;
        }
        response.body = raw.substr(headEnd + 4);
        return response;
    }
};

// One part of a multipart/x-mixed-replace body with the boundary "frame".
struct MjpegPart
{
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// Cuts complete parts off the front of `body` (consumed bytes are removed). A part is complete when its
// Content-Length bytes and the CRLF after them are there.
inline std::vector<MjpegPart> takeMjpegParts(std::string &body, bool *malformed = nullptr)
{
    std::vector<MjpegPart> parts;
    for (;;) {
        const std::size_t headEnd = body.find("\r\n\r\n");
        if (headEnd == std::string::npos)
            return parts;
        if (body.compare(0, 9, "--frame\r\n") != 0) {
            if (malformed)
                *malformed = true;
            return parts;
        }
        MjpegPart part;
        std::size_t pos = 7;
        long length = -1;
        while (pos < headEnd) {
            const std::size_t lineStart = pos + 2;
            const std::size_t lineEnd = body.find("\r\n", lineStart);
            const std::string line = body.substr(lineStart, lineEnd - lineStart);
            const std::size_t colon = line.find(": ");
            if (colon != std::string::npos) {
                part.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
                if (line.compare(0, colon, "Content-Length") == 0)
                    length = std::atol(line.c_str() + colon + 2);
            }
            pos = lineEnd;
        }
        if (length < 0) {
            if (malformed)
                *malformed = true;
            return parts;
        }
        const std::size_t bodyStart = headEnd + 4;
        if (body.size() < bodyStart + std::size_t(length) + 2)
            return parts;
        part.body = body.substr(bodyStart, std::size_t(length));
        if (body.compare(bodyStart + std::size_t(length), 2, "\r\n") != 0 && malformed)
            *malformed = true;
        body.erase(0, bodyStart + std::size_t(length) + 2);
        parts.push_back(std::move(part));
    }
}

} // namespace camloom::test
