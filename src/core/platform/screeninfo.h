#pragma once

#include <QRect>

namespace camloom {

// What the window manager needs to know about the screen it places the window on.
class ScreenInfo
{
public:
    virtual ~ScreenInfo() = default;
    // The primary screen's usable area in logical pixels; empty when there is no screen.
    virtual QRect availableGeometry() const = 0;
};

class QtScreenInfo : public ScreenInfo
{
public:
    QRect availableGeometry() const override;
};

} // namespace camloom
