/*
 * Half-closes sockets and hands them to one thread, which polls them until the peer closes, too
 * much arrives or the deadline passes. A socket is queued under the mutex and a byte written to a
 * pipe ends the thread's poll; the thread then moves the queue into vectors of its own, which it
 * uses without the lock. The count covers queued and polled sockets alike.
 */
#include "lingeringcloser.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace camloom {

namespace {

// What one lingering socket may still send before it is closed regardless.
constexpr std::size_t MaxDrained = 64 * 1024;

// Takes what has arrived without waiting. True once the peer has closed, failed, or sent too much.
bool drain(int fd, std::size_t &drained)
{
    std::array<char, 4096> sink{};
    for (;;) {
        const ssize_t n = ::recv(fd, sink.data(), sink.size(), MSG_DONTWAIT);
        if (n > 0) {
            // The total carries over between calls, so the limit applies to the socket's whole
            // lingering time, not to one wake-up.
            drained += std::size_t(n);
            if (drained >= MaxDrained)
                return true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

} // namespace

LingeringCloser::LingeringCloser(std::chrono::milliseconds linger, std::size_t maxSockets)
    : m_linger(linger), m_maxSockets(maxSockets)
{
    // Without a pipe no thread starts, and close() then closes each socket itself. Both ends are
    // non-blocking: the reader can empty the pipe and go on, and a full pipe cannot hold up a
    // writer that has the mutex.
    if (::pipe(m_wake) == 0) {
        for (const int fd : m_wake) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        m_thread = std::thread([this] { run(); });
    }
}

LingeringCloser::~LingeringCloser()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    if (m_thread.joinable()) {
        const char byte = 0;
        (void)::write(m_wake[1], &byte, 1);
        m_thread.join();
    }
    // Sockets queued after the thread last emptied the list are still here; those it had taken it
    // closed itself.
    for (const Lingering &socket : m_incoming)
        ::close(socket.fd);
    for (const int fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
    }
}

void LingeringCloser::close(int fd)
{
    ::shutdown(fd, SHUT_WR);
    {
        std::lock_guard lock(m_mutex);
        if (!m_stopping && m_thread.joinable() && m_count < m_maxSockets) {
            ++m_count;
            m_incoming.push_back({fd, Clock::now() + m_linger});
            const char byte = 0;
            (void)::write(m_wake[1], &byte, 1);
            return;
        }
    }
    // Takes what has already arrived, because closing with unread bytes would reset the
    // connection.
    std::size_t drained = 0;
    drain(fd, drained);
    ::close(fd);
}

void LingeringCloser::run()
{
    std::vector<Lingering> sockets;
    std::vector<std::size_t> drained;
    std::vector<pollfd> polled;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                break;
            for (const Lingering &socket : m_incoming) {
                sockets.push_back(socket);
                drained.push_back(0);
            }
            m_incoming.clear();
        }

        // Entry 0 is the wake pipe, so socket i is found at polled[i + 1].
        polled.assign(1, pollfd{m_wake[0], POLLIN, 0});
        Clock::time_point next = Clock::now() + std::chrono::hours(1);
        for (const Lingering &socket : sockets) {
            polled.push_back(pollfd{socket.fd, POLLIN, 0});
            next = std::min(next, socket.deadline);
        }
        // Rounded up, since a deadline 0.4 ms away would otherwise give a wait of 0 and a busy
        // loop until it passes.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
        const int ready = ::poll(polled.data(), polled.size(), int(std::max<long long>(0, left.count())));
        if (ready < 0 && errno != EINTR)
            break;

        if (polled[0].revents & POLLIN) {
            std::array<char, 64> sink{};
            while (::read(m_wake[0], sink.data(), sink.size()) > 0) {
            }
        }
        const Clock::time_point now = Clock::now();
        std::size_t closed = 0;
        // Runs backwards so that an erase shifts only entries already examined, and the lower
        // indices still match those in polled.
        for (std::size_t i = sockets.size(); i-- > 0;) {
            const bool finished = (polled[i + 1].revents != 0 && drain(sockets[i].fd, drained[i])) ||
                                  now >= sockets[i].deadline;
            if (!finished)
                continue;
            ::close(sockets[i].fd);
            sockets.erase(sockets.begin() + std::ptrdiff_t(i));
            drained.erase(drained.begin() + std::ptrdiff_t(i));
            ++closed;
        }
        if (closed > 0) {
            std::lock_guard lock(m_mutex);
            m_count -= closed;
        }
    }
    for (const Lingering &socket : sockets)
        ::close(socket.fd);
}

} // namespace camloom
