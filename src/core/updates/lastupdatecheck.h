#pragma once

#include <QDateTime>

#include <chrono>
#include <optional>

namespace camloom {

// When the last update check of this run began or ended. Shared by every UpdateService of the run and
// never stored, so each start of the program checks again.
struct LastUpdateCheck
{
    static constexpr std::chrono::hours MinimumGap{24};

    std::optional<QDateTime> time;

    // True when a check ran less than a day before `now`.
    bool isRecent(const QDateTime &now) const
    {
        return time && time->msecsTo(now) < std::chrono::milliseconds(MinimumGap).count();
    }
};

} // namespace camloom
