#pragma once

#include <QMetaType>
#include <QVariant>

#include <optional>

namespace camloom {

// The viewer's window and display settings, replaced as a whole on every change.
struct ViewerSettings
{
    Q_GADGET
    Q_PROPERTY(bool pinned MEMBER pinned CONSTANT)
    Q_PROPERTY(double opacity MEMBER opacity CONSTANT)
    Q_PROPERTY(bool fullscreen MEMBER fullscreen CONSTANT)
    // A number from 1 to 5, or null for automatic columns.
    Q_PROPERTY(QVariant gridColumns READ gridColumnsValue CONSTANT)
    Q_PROPERTY(bool autoHideControls MEMBER autoHideControls CONSTANT)

public:
    bool pinned = false;
    double opacity = 1.0;
    bool fullscreen = false;
    std::optional<int> gridColumns; // none: automatic
    bool autoHideControls = true;

    QVariant gridColumnsValue() const
    {
        return gridColumns ? QVariant(*gridColumns) : QVariant::fromValue(nullptr);
    }

    friend bool operator==(const ViewerSettings &a, const ViewerSettings &b)
    {
        return a.pinned == b.pinned && a.opacity == b.opacity && a.fullscreen == b.fullscreen &&
               a.gridColumns == b.gridColumns && a.autoHideControls == b.autoHideControls;
    }
    friend bool operator!=(const ViewerSettings &a, const ViewerSettings &b) { return !(a == b); }
};

} // namespace camloom

Q_DECLARE_METATYPE(camloom::ViewerSettings)
