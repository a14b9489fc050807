#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace camloom {

// One complete palette: nine colour roles and an optional font list for the whole interface.
struct TesselColors
{
    QColor background;
    QColor text;
    QColor surface;
    QColor textMuted;
    QColor accent;
    QColor border;
    QColor success;
    QColor warning;
    QColor danger;
    // Absent means the toolkit's default font. When present it is a comma-separated list in one string,
    // kept whole; turning it into an installed family happens where the font is applied.
    std::optional<QString> fontFamily;

    bool operator==(const TesselColors &other) const = default;
};

} // namespace camloom
