#pragma once

#include <QColor>
#include <QMetaType>

namespace camloom {

// The looks of the shared components, as plain records QML can read (Theme.card.radius and so on).
// Sizes are in the same logical pixels as everything else; they do not follow the UI scale.

// A box: buttons, cards, dialogs, tool tips, the app bar. Fields a component does not use stay at
// their defaults (transparent, 0).
struct BoxLook
{
    Q_GADGET
    Q_PROPERTY(QColor background MEMBER background)
    Q_PROPERTY(QColor foreground MEMBER foreground)
    Q_PROPERTY(QColor border MEMBER border)
    Q_PROPERTY(int borderWidth MEMBER borderWidth)
    Q_PROPERTY(int radius MEMBER radius)
    Q_PROPERTY(int textSize MEMBER textSize)

public:
    QColor background = Qt::transparent;
    QColor foreground = Qt::transparent;
    QColor border = Qt::transparent;
    int borderWidth = 0;
    int radius = 0;
    int textSize = 0; // in points; 0 means the component's own default

    bool operator==(const BoxLook &other) const = default;
};

struct InputLook
{
    Q_GADGET
    Q_PROPERTY(QColor fill MEMBER fill)
    Q_PROPERTY(QColor border MEMBER border)
    Q_PROPERTY(int borderWidth MEMBER borderWidth)
    Q_PROPERTY(QColor focusBorder MEMBER focusBorder)
    Q_PROPERTY(int focusBorderWidth MEMBER focusBorderWidth)
    Q_PROPERTY(int radius MEMBER radius)
    Q_PROPERTY(QColor label MEMBER label)

public:
    QColor fill;
    QColor border;
    int borderWidth = 1;
    QColor focusBorder;
    int focusBorderWidth = 2;
    int radius = 6;
    QColor label; // label and hint text

    bool operator==(const InputLook &other) const = default;
};

struct TabLook
{
    Q_GADGET
    Q_PROPERTY(QColor indicator MEMBER indicator)
    Q_PROPERTY(QColor selected MEMBER selected)
    Q_PROPERTY(QColor unselected MEMBER unselected)

public:
    QColor indicator;
    QColor selected;
    QColor unselected;

    bool operator==(const TabLook &other) const = default;
};

struct ScrollBarLook
{
    Q_GADGET
    Q_PROPERTY(QColor thumb MEMBER thumb)
    Q_PROPERTY(QColor track MEMBER track)

public:
    QColor thumb;
    QColor track;

    bool operator==(const ScrollBarLook &other) const = default;
};

// One text role: colour, weight (100..900, 400 normal) and default size in points.
struct TextRoleLook
{
    Q_GADGET
    Q_PROPERTY(QColor color MEMBER color)
    Q_PROPERTY(int weight MEMBER weight)
    Q_PROPERTY(int size MEMBER size)

public:
    QColor color;
    int weight = 400;
    int size = 14;

    bool operator==(const TextRoleLook &other) const = default;
};

// The colour roles the Material style and the buttons need beyond the palette.
struct ColorSchemeLook
{
    bool dark = true;
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor onSecondary;
    QColor error;
    QColor onError;
    QColor surface;
    QColor onSurface;

    bool operator==(const ColorSchemeLook &other) const = default;
};

} // namespace camloom
