#pragma once

namespace camloom {

// The share server's configuration record; `enabled` is true while the server runs.
struct StreamConfig
{
    bool enabled = false;
    int port = 7373;
    int quality = 75;

    bool operator==(const StreamConfig &) const = default;
};

} // namespace camloom
