#pragma once

#include <QUrl>

namespace camloom {

// Opens an address in an external application (the default browser for web addresses).
class UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;
    virtual bool openExternal(const QUrl &url) = 0;
};

class QtUrlLauncher : public UrlLauncher
{
public:
    bool openExternal(const QUrl &url) override;
};

} // namespace camloom
