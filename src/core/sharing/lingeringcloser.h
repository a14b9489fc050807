#pragma once

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace camloom {

// Closes refused connections on one thread of its own, so that refusing costs a server thread nothing
// but the send. Closing a socket with unread bytes resets the connection, and a reset can destroy the
// answer before the peer reads it; so each socket's sending side is shut at once and the socket is
// kept for up to `linger`, taking what the peer still sends, until the peer closes too.
class LingeringCloser
{
public:
    explicit LingeringCloser(std::chrono::milliseconds linger = std::chrono::milliseconds(200),
                             std::size_t maxSockets = 256);
    ~LingeringCloser();
    LingeringCloser(const LingeringCloser &) = delete;
    LingeringCloser &operator=(const LingeringCloser &) = delete;

    // Takes ownership of the socket. Beyond `maxSockets` lingering at once, it is closed at once.
    void close(int fd);

private:
    using Clock = std::chrono::steady_clock;
    struct Lingering
    {
        int fd;
        Clock::time_point deadline;
    };

    void run();

    const std::chrono::milliseconds m_linger;
    const std::size_t m_maxSockets;
    int m_wake[2] = {-1, -1};
    std::mutex m_mutex;
    std::vector<Lingering> m_incoming;
    std::size_t m_count = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace camloom
