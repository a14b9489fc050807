#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>

namespace camloom {

// The machine's IPv4-capable interfaces, each with its addresses in the order the system lists them.
// A non-empty error means the listing failed.
struct InterfaceListing
{
    QList<QList<QHostAddress>> interfaces;
    QString error;
};

// How the share server listens and what it tolerates. The defaults are the product's; tests listen on
// 127.0.0.1, port 0 (any free port) and short time-outs.
struct ShareServerOptions
{
    QString bindAddress = QStringLiteral("0.0.0.0");
    int port = 7373;
    // Every open connection holds one of the server's threads, so these caps are what bounds memory.
    // A connection is pending until it is admitted to a stream: pending ones cannot take stream slots,
    // and no single address can take all of either kind, so a flood of connections that never finish
    // their request (or of idle sockets) keeps out only its own address.
    int maxPending = 32;
    int maxPendingPerAddress = 8;
    int maxStreams = 32;
    int maxStreamsPerAddress = 8;
    // Connections the system may hold before the server accepts them; a short queue makes bursts of
    // connects wait for the client's SYN retry (a second or more).
    int listenBacklog = 128;
    // Request line and headers together, blank line included.
    int maxHeaderBytes = 8 * 1024;
    // For a request to arrive in full, counted from the connection's acceptance.
    std::chrono::milliseconds requestTimeout{3000};
    // For a client to take the next bytes of a response.
    std::chrono::milliseconds timeout{10000};
    // Empty: the system's own interface list.
    std::function<InterfaceListing()> listInterfaces;

    // The product's options; tests that run the whole app move the port with CAMLOOM_SHARE_PORT.
    static ShareServerOptions forApp();
};

} // namespace camloom
