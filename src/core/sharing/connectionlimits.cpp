/*
 * Counts waiting and streaming connections per address and in total, refusing those beyond the
 * caps. One mutex covers both tallies, so a check and the counting after it are a single step.
 * Callers go from admit() to promote() and give back the slot they hold with release().
 */
#include "connectionlimits.h"

namespace camloom {

bool ConnectionLimits::admit(const std::string &address)
{
    std::lock_guard lock(m_mutex);
    // Tested before the map is touched, so a full server adds no entry for the address.
    if (m_total.pending >= m_caps.pending)
        return false;
    Counts &counts = m_byAddress[address];
    if (counts.pending >= m_caps.pendingPerAddress) {
        // The lookup above creates a missing entry; with a per-address cap of 0 a new address is
        // refused at 0 pending, and its empty entry is removed again.
        if (counts.pending == 0 && counts.streams == 0)
            m_byAddress.erase(address);
        return false;
    }
    ++counts.pending;
    ++m_total.pending;
    return true;
}

bool ConnectionLimits::promote(const std::string &address)
{
    std::lock_guard lock(m_mutex);
    Counts &counts = m_byAddress[address];
    if (m_total.streams >= m_caps.streams || counts.streams >= m_caps.streamsPerAddress)
        return false;
    --counts.pending;
    --m_total.pending;
    ++counts.streams;
    ++m_total.streams;
    return true;
}

// The slot must be the one now held: Pending after admit(), Stream after a successful promote().
// None changes nothing.
void ConnectionLimits::release(const std::string &address, Slot slot)
{
    if (slot == Slot::None)
        return;
    std::lock_guard lock(m_mutex);
    const auto it = m_byAddress.find(address);
    if (it == m_byAddress.end())
        return;
    if (slot == Slot::Pending) {
        --it->second.pending;
        --m_total.pending;
    } else {
        --it->second.streams;
        --m_total.streams;
    }
    // Addresses without connections are forgotten, so the map stays as small as the open connections.
    if (it->second.pending == 0 && it->second.streams == 0)
        m_byAddress.erase(it);
}

} // namespace camloom
