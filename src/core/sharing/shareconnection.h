#pragma once

#include "connectionlimits.h"

#include <httplib.h>

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>

namespace camloom {

class LingeringCloser;

// One accepted connection of the share server, as the stream httplib parses a request from and writes
// its answer to. The request head is read in full first, within a size limit and a deadline, so a slow
// or oversized request is refused before httplib sees it. A response that must leave in a form httplib
// cannot write (headers in a fixed order, an endless multipart body) takes the socket over; httplib's
// own answer then goes nowhere.
class ShareConnection : public httplib::Stream
{
public:
    using Clock = std::chrono::steady_clock;
    enum class Head { Complete, TooLarge, TimedOut, Closed };

    // Takes ownership of the socket. The request must arrive within `requestTimeout` from now; a
    // response may stall for `timeout`. `closing` is the server's flag: once set, every wait ends. With
    // a closer, closing hands the socket over to it instead of lingering on the calling thread.
    ShareConnection(int fd, std::chrono::milliseconds requestTimeout, std::chrono::milliseconds timeout,
                    const std::atomic<bool> &closing, LingeringCloser *closer = nullptr);
    ~ShareConnection() override;
    ShareConnection(const ShareConnection &) = delete;
    ShareConnection &operator=(const ShareConnection &) = delete;

    Head readHead(int maxBytes);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char *ptr, size_t size) override;
    ssize_t write(const char *ptr, size_t size) override;
    void get_remote_ip_and_port(std::string &ip, int &port) const override;
    void get_local_ip_and_port(std::string &ip, int &port) const override;
    // The peer's numeric address, or empty when it is gone already.
    std::string peerAddress() const;
    socket_t socket() const override { return m_fd; }

    void takeOver() { m_takenOver = true; }
    bool takenOver() const { return m_takenOver; }
    // Sends the pieces in order as one stream of bytes. False when the peer went away, stopped taking
    // bytes for the time-out, or the server is closing.
    bool send(std::initializer_list<std::string_view> pieces);
    // True once the peer has closed or reset the connection. Bytes it sends meanwhile are discarded.
    bool peerGone();
    // Ends the connection from another thread: every wait of the serving thread returns at once.
    void abort();
    // Answers with a complete response (best effort) and closes gracefully.
    void answerAndClose(std::string_view response);
    void close();

    // Which token generation admitted the request (read by other threads to end connections of an old
    // token), and whether the token came in the query.
    std::atomic<quint64> tokenGeneration{0};
    bool admittedByQuery = false;
    // The server's slot this connection holds, and the address it counts against.
    std::string address;
    ConnectionLimits::Slot slot = ConnectionLimits::Slot::None;

    // The connection the calling server thread is serving, or null.
    static ShareConnection *current();
    class Scope
    {
    public:
        explicit Scope(ShareConnection *connection);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;
    };

private:
    // Waits for the events until the deadline, in short slices so that the closing flag is seen.
    bool waitFor(short events, Clock::time_point deadline) const;

    int m_fd;
    std::chrono::milliseconds m_timeout;
    const std::atomic<bool> &m_closing;
    LingeringCloser *m_closer;
    Clock::time_point m_requestDeadline;
    std::string m_buffer;
    std::size_t m_offset = 0;
    std::size_t m_headEnd = 0;
    bool m_mayHaveBody = false;
    bool m_takenOver = false;
};

} // namespace camloom
