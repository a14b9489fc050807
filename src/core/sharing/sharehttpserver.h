#pragma once

#include "connectionlimits.h"
#include "lingeringcloser.h"
#include "shareserveroptions.h"

#include <httplib.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace camloom {

class ShareConnection;

// httplib's server with the share's connection handling. Every accepted connection first needs one of
// the pending slots (503 at once without one); it must send its request head within the request
// time-out (408 after) and within `maxHeaderBytes` (431 beyond); one request per connection. A stream
// trades the pending slot for a stream slot. Refused and finished connections linger on one thread of
// their own, so a flood costs the serving threads nothing but the refusals. Every open connection is
// reachable, so that closing the server ends them all at once.
class ShareHttpServer : public httplib::Server
{
public:
    explicit ShareHttpServer(const ShareServerOptions &options);
    ~ShareHttpServer() override;

    // Binds the host and port (0: any free port) with the server's listen backlog. The port bound, or
    // -1 with errno telling why.
    int bindTo(const std::string &host, int port);

    // Trades the connection's pending slot for a stream slot; false when its address or the server has
    // no stream slot left.
    bool startStream(ShareConnection &connection);

    // Refuses new connections and ends every open one; waits for nothing.
    void closeAll();
    // Ends the open connections for which `which` holds.
    void closeWhere(const std::function<bool(const ShareConnection &)> &which);
    bool isClosing() const { return m_closing.load(); }
    const std::atomic<bool> &closingFlag() const { return m_closing; }

private:
    bool process_and_close_socket(socket_t sock) override;
    bool registerConnection(ShareConnection *connection);
    void unregisterConnection(ShareConnection *connection);

    ShareServerOptions m_options;
    std::atomic<bool> m_closing{false};
    ConnectionLimits m_limits;
    LingeringCloser m_closer;
    std::mutex m_registryMutex;
    std::set<ShareConnection *> m_connections;
};

} // namespace camloom
