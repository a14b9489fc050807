/*
 * Keeps three themes: where the animation began, where it leads and what is shown. A new state
 * enters through follow, which sets the target and starts the animation; each step then goes
 * through showProgress, which rebuilds the shown theme and tells the views. Dark look and font are
 * read from the target, so they do not wait for the colours.
 */
#include "theme.h"

#include "contrast.h"
#include "fontresolver.h"
#include "themenotifier.h"

#include <QFont>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace camloom {

namespace {

QString resolveFamily(const std::optional<QString> &family)
{
    if (!family)
        return QGuiApplication::font().family();
    // The bundled font is loaded at start and named exactly; only theme font lists need resolving.
    if (*family == QLatin1String(DyslexiaFontFamily))
        return *family;
    return resolveInstalledFontList(*family);
}

} // namespace

Theme::Theme(ThemeNotifier *notifier, QObject *parent, std::chrono::milliseconds animation)
    : QObject(parent), m_notifier(notifier)
{
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(int(animation.count()));
    connect(&m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { showProgress(value.toDouble()); });
    // Lands on the exact target; when the last step has already done so, showProgress returns
    // without a second signal.
    connect(&m_animation, &QVariantAnimation::finished, this, [this] { showProgress(1.0); });

    // Without animation every branch of follow runs, so colours, font and scale are filled in
    // before the constructor ends.
    follow(notifier->state(), false);
    connect(notifier, &ThemeNotifier::stateChanged, this, [this] {
        if (m_notifier)
            follow(m_notifier->state(), true);
    });
}

QColor Theme::focusRing() const
{
    return Contrast::pickFor({accent(), text()}, {surface(), background()}, 3.0);
}

QColor Theme::readableOn(const QColor &color) const
{
    // A tie goes to black. Mid grey #808080 gets black too: about 5.3:1 against 3.9:1 for white.
    return Contrast::ratio(Qt::black, color) >= Contrast::ratio(Qt::white, color) ? QColor(Qt::black)
                                                                                  : QColor(Qt::white);
}

int Theme::textSize(double points, double scale) const
{
    // 14 points at scale 1.25 is 17.5 and rounds to 18. The floor of 1 keeps tiny scales from
    // giving size 0.
    return std::max(1, static_cast<int>(std::lround(points * scale)));
}

QColor Theme::withAlpha(const QColor &color, double alpha) const
{
    QColor result = color;
    result.setAlphaF(std::clamp(alpha, 0.0, 1.0));
    return result;
}

void Theme::follow(const ThemeState &state, bool animate)
{
    const TesselTheme next = state.themeData();
    // Both comparisons need the old target, so they come before it is replaced. A style change is
    // also a colour change, because theme equality covers dark and fontFamily; m_target is
    // therefore current when the font is resolved below.
    const bool styleChange = !animate || next.dark != m_target.dark || next.fontFamily != m_target.fontFamily;
    const bool colourChange = !animate || next != m_target;

    if (colourChange) {
        m_animation.stop();
        // Starting from what is shown, not from the old target, keeps the colours from jumping
        // when a change interrupts a running animation.
        m_from = m_shown;
        m_target = next;
        if (animate && m_animation.duration() > 0) {
            m_animation.start();
        } else {
            m_shown = m_target;
        }
    }
    if (styleChange) {
        m_fontFamily = resolveFamily(m_target.fontFamily);
        Q_EMIT styleChanged();
    }
    if (colourChange)
        Q_EMIT colorsChanged();
    if (!animate || state.uiScale != m_uiScale) {
        m_uiScale = state.uiScale;
        Q_EMIT uiScaleChanged();
    }
}

void Theme::showProgress(double t)
{
    if (t >= 1.0) {
        if (m_shown == m_target)
            return;
        m_shown = m_target;
    } else {
        // Only the colours and onPrimary are blended; the looks are composed anew from them.
        const TesselThemeExtension colors = m_from.extension.lerp(&m_target.extension, t);
        const QColor onPrimary = lerpColor(m_from.colorScheme.onPrimary, m_target.colorScheme.onPrimary, t);
        m_shown = TesselTheme::compose(colors, onPrimary, m_target.dark, m_target.fontFamily);
    }
    Q_EMIT colorsChanged();
}

} // namespace camloom
