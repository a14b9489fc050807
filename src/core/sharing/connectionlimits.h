#pragma once

#include <map>
#include <mutex>
#include <string>

namespace camloom {

// The share server's connection slots, counted per client address and overall. A connection takes a
// pending slot when it is accepted and keeps it until it ends or is admitted to a stream, which trades
// it for a stream slot. Thread-safe: the server's threads take and give back slots concurrently.
class ConnectionLimits
{
public:
    struct Caps
    {
        int pending = 0;
        int pendingPerAddress = 0;
        int streams = 0;
        int streamsPerAddress = 0;
    };
    enum class Slot { None, Pending, Stream };

    explicit ConnectionLimits(const Caps &caps) : m_caps(caps) {}

    // A pending slot for a new connection; false when the address or the server has none left.
    bool admit(const std::string &address);
    // Trades the address's pending slot for a stream slot; false (keeping the pending slot) when the
    // address or the server has no stream slot left.
    bool promote(const std::string &address);
    void release(const std::string &address, Slot slot);

private:
    struct Counts
    {
        int pending = 0;
        int streams = 0;
    };

    const Caps m_caps;
    std::mutex m_mutex;
    Counts m_total;
    std::map<std::string, Counts> m_byAddress;
};

} // namespace camloom
