#pragma once

#include "shareserveroptions.h"

#include <httplib.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>

namespace camloom {

class ShareConnection;

// httplib's server with the share's connection handling: at most `maxConnections` open at once (the
// next one gets 503 at once), request heads within `maxHeaderBytes` (431 beyond) that arrive within the
// time-out (408 after), one request per connection, and every open connection reachable so that
// closing the server ends them all at once.
class ShareHttpServer : public httplib::Server
{
public:
    explicit ShareHttpServer(const ShareServerOptions &options);
    ~ShareHttpServer() override;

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
    std::atomic<int> m_open{0};
    std::mutex m_registryMutex;
    std::set<ShareConnection *> m_connections;
};

} // namespace camloom
