#pragma once

#include <QString>

#include <functional>

namespace camloom {

// Where the share token is kept between runs, so that a printed or saved share address keeps working.
// Either function may be empty: nothing is loaded, or nothing is kept.
struct ShareTokenStore
{
    std::function<QString()> load;
    std::function<void(const QString &)> save;
};

} // namespace camloom
