#pragma once

#include "controlcolors.h"
#include "tesseltheme.h"
#include "themestate.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>

#include <chrono>

namespace camloom {

class ThemeNotifier;

// What the views bind to (the QML singleton Theme). It follows the theme controller: each new state is
// built into a theme, and the colours move to it channel by channel over a short animation instead of
// jumping. Light/dark look, font and UI scale switch at once.
class Theme : public QObject
{
    Q_OBJECT

    // The nine palette roles, animated.
    Q_PROPERTY(QColor background READ background NOTIFY colorsChanged)
    Q_PROPERTY(QColor text READ text NOTIFY colorsChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY colorsChanged)
    Q_PROPERTY(QColor textMuted READ textMuted NOTIFY colorsChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY colorsChanged)
    Q_PROPERTY(QColor border READ border NOTIFY colorsChanged)
    Q_PROPERTY(QColor success READ success NOTIFY colorsChanged)
    Q_PROPERTY(QColor warning READ warning NOTIFY colorsChanged)
    Q_PROPERTY(QColor danger READ danger NOTIFY colorsChanged)

    // The colour scheme the Material style takes.
    Q_PROPERTY(QColor primary READ primary NOTIFY colorsChanged)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY colorsChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY colorsChanged)
    Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY colorsChanged)
    Q_PROPERTY(QColor error READ error NOTIFY colorsChanged)
    Q_PROPERTY(QColor onError READ onError NOTIFY colorsChanged)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY colorsChanged)
    // The keyboard focus ring: the accent, or the text colour where the accent does not stand out by
    // 3:1 from the surface and the background it is drawn on.
    Q_PROPERTY(QColor focusRing READ focusRing NOTIFY colorsChanged)
    // What each control draws with, so that its pairs stand out in every palette (ControlColors).
    Q_PROPERTY(QColor accentText READ accentText NOTIFY colorsChanged)
    Q_PROPERTY(QColor accentMark READ accentMark NOTIFY colorsChanged)
    Q_PROPERTY(QColor selectedText READ selectedText NOTIFY colorsChanged)
    Q_PROPERTY(QColor onAccent READ onAccent NOTIFY colorsChanged)
    Q_PROPERTY(QColor mutedText READ mutedText NOTIFY colorsChanged)
    Q_PROPERTY(QColor dangerText READ dangerText NOTIFY colorsChanged)
    Q_PROPERTY(QColor snackBackground READ snackBackground NOTIFY colorsChanged)
    Q_PROPERTY(QColor snackText READ snackText NOTIFY colorsChanged)
    Q_PROPERTY(QColor snackAction READ snackAction NOTIFY colorsChanged)

    Q_PROPERTY(bool dark READ dark NOTIFY styleChanged)
    // Always an installed family (the toolkit default when the theme names none).
    Q_PROPERTY(QString fontFamily READ fontFamily NOTIFY styleChanged)
    Q_PROPERTY(double uiScale READ uiScale NOTIFY uiScaleChanged)

    // Component looks.
    Q_PROPERTY(camloom::BoxLook appBar READ appBar NOTIFY colorsChanged)
    Q_PROPERTY(camloom::BoxLook card READ card NOTIFY colorsChanged)
    Q_PROPERTY(camloom::BoxLook elevatedButton READ elevatedButton NOTIFY colorsChanged)
    Q_PROPERTY(camloom::BoxLook outlinedButton READ outlinedButton NOTIFY colorsChanged)
    Q_PROPERTY(camloom::BoxLook textButton READ textButton NOTIFY colorsChanged)
    Q_PROPERTY(camloom::InputLook input READ input NOTIFY colorsChanged)
    Q_PROPERTY(camloom::TabLook tabs READ tabs NOTIFY colorsChanged)
    Q_PROPERTY(camloom::BoxLook dialog READ dialog NOTIFY colorsChanged)
    Q_PROPERTY(camloom::BoxLook toolTip READ toolTip NOTIFY colorsChanged)
    Q_PROPERTY(camloom::ScrollBarLook scrollBar READ scrollBar NOTIFY colorsChanged)

    // Text roles.
    Q_PROPERTY(camloom::TextRoleLook titleLarge READ titleLarge NOTIFY colorsChanged)
    Q_PROPERTY(camloom::TextRoleLook titleMedium READ titleMedium NOTIFY colorsChanged)
    Q_PROPERTY(camloom::TextRoleLook titleSmall READ titleSmall NOTIFY colorsChanged)
    Q_PROPERTY(camloom::TextRoleLook bodyLarge READ bodyLarge NOTIFY colorsChanged)
    Q_PROPERTY(camloom::TextRoleLook bodyMedium READ bodyMedium NOTIFY colorsChanged)
    Q_PROPERTY(camloom::TextRoleLook bodySmall READ bodySmall NOTIFY colorsChanged)
    Q_PROPERTY(camloom::TextRoleLook labelLarge READ labelLarge NOTIFY colorsChanged)
    Q_PROPERTY(camloom::TextRoleLook labelMedium READ labelMedium NOTIFY colorsChanged)
    Q_PROPERTY(camloom::TextRoleLook labelSmall READ labelSmall NOTIFY colorsChanged)

public:
    static constexpr std::chrono::milliseconds DefaultAnimation{200};

    explicit Theme(ThemeNotifier *notifier, QObject *parent = nullptr,
                   std::chrono::milliseconds animation = DefaultAnimation);

    QColor background() const { return m_shown.extension.background; }
    QColor text() const { return m_shown.extension.text; }
    QColor surface() const { return m_shown.extension.surface; }
    QColor textMuted() const { return m_shown.extension.textMuted; }
    QColor accent() const { return m_shown.extension.accent; }
    QColor border() const { return m_shown.extension.border; }
    QColor success() const { return m_shown.extension.success; }
    QColor warning() const { return m_shown.extension.warning; }
    QColor danger() const { return m_shown.extension.danger; }

    QColor primary() const { return m_shown.colorScheme.primary; }
    QColor onPrimary() const { return m_shown.colorScheme.onPrimary; }
    QColor secondary() const { return m_shown.colorScheme.secondary; }
    QColor onSecondary() const { return m_shown.colorScheme.onSecondary; }
    QColor error() const { return m_shown.colorScheme.error; }
    QColor onError() const { return m_shown.colorScheme.onError; }
    QColor onSurface() const { return m_shown.colorScheme.onSurface; }
    QColor focusRing() const;
    QColor accentText() const { return controls().accentText; }
    QColor accentMark() const { return controls().accentMark; }
    QColor selectedText() const { return controls().selectedText; }
    QColor onAccent() const { return controls().onAccent; }
    QColor mutedText() const { return controls().mutedText; }
    QColor dangerText() const { return controls().dangerText; }
    QColor snackBackground() const { return controls().snackBackground; }
    QColor snackText() const { return controls().snackText; }
    QColor snackAction() const { return controls().snackAction; }
    ControlColors controls() const { return ControlColors::of(m_shown.extension, m_target.dark); }
    // Black or white, whichever stands out more on `color` (a knob on a track, a label on a bubble).
    Q_INVOKABLE QColor readableOn(const QColor &color) const;

    bool dark() const { return m_target.dark; }
    QString fontFamily() const { return m_fontFamily; }
    double uiScale() const { return m_uiScale; }

    BoxLook appBar() const { return m_shown.appBar; }
    BoxLook card() const { return m_shown.card; }
    BoxLook elevatedButton() const { return m_shown.elevatedButton; }
    BoxLook outlinedButton() const { return m_shown.outlinedButton; }
    BoxLook textButton() const { return m_shown.textButton; }
    InputLook input() const { return m_shown.input; }
    TabLook tabs() const { return m_shown.tabs; }
    BoxLook dialog() const { return m_shown.dialog; }
    BoxLook toolTip() const { return m_shown.toolTip; }
    ScrollBarLook scrollBar() const { return m_shown.scrollBar; }

    TextRoleLook titleLarge() const { return m_shown.titleLarge; }
    TextRoleLook titleMedium() const { return m_shown.titleMedium; }
    TextRoleLook titleSmall() const { return m_shown.titleSmall; }
    TextRoleLook bodyLarge() const { return m_shown.bodyLarge; }
    TextRoleLook bodyMedium() const { return m_shown.bodyMedium; }
    TextRoleLook bodySmall() const { return m_shown.bodySmall; }
    TextRoleLook labelLarge() const { return m_shown.labelLarge; }
    TextRoleLook labelMedium() const { return m_shown.labelMedium; }
    TextRoleLook labelSmall() const { return m_shown.labelSmall; }

    // The one place a text size is computed: points map 1:1 to logical pixels, times the UI scale.
    // The scale is an argument, not read here, so that a QML binding that passes Theme.uiScale follows
    // scale changes (a binding cannot see what a C++ call reads).
    Q_INVOKABLE int textSize(double points, double scale) const;
    // The colour with its alpha replaced.
    Q_INVOKABLE QColor withAlpha(const QColor &color, double alpha) const;

    // The theme being shown right now (between two themes while animating) and the one it moves to.
    const TesselTheme &shown() const { return m_shown; }
    const TesselTheme &target() const { return m_target; }
    bool isAnimating() const { return m_animation.state() == QAbstractAnimation::Running; }

Q_SIGNALS:
    void colorsChanged();
    void styleChanged();
    void uiScaleChanged();

private:
    void follow(const ThemeState &state, bool animate);
    void showProgress(double t);

    QPointer<ThemeNotifier> m_notifier;
    QVariantAnimation m_animation;
    TesselTheme m_from;   // what was shown when the current animation began
    TesselTheme m_target; // what the current state builds
    TesselTheme m_shown;
    QString m_fontFamily;
    double m_uiScale = 1.0;
};

} // namespace camloom
