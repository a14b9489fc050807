/*
 * Publishes the user's appearance choice to QML. Each setter copies the current state, changes one
 * field and passes the copy to setState(), the one place that replaces m_state and emits
 * stateChanged().
 */
#include "themenotifier.h"

namespace camloom {

ThemeNotifier::ThemeNotifier(QObject *parent) : QObject(parent) {}

QVariantList ThemeNotifier::families() const
{
    QVariantList items;
    for (const ThemeFamily &family : themeFamilies())
        items.append(
            QVariantMap{{QStringLiteral("value"), family.id}, {QStringLiteral("label"), family.name}});
    return items;
}

// The id is not checked here; an unknown one is kept and resolved by ThemeState::family().
void ThemeNotifier::setFamily(const QString &id)
{
    ThemeState next = m_state;
    next.familyId = id;
    setState(next);
}

void ThemeNotifier::setVariant(ThemeVariant variant)
{
    ThemeState next = m_state;
    next.variant = variant;
    setState(next);
}

void ThemeNotifier::setDyslexiaFont(bool on)
{
    ThemeState next = m_state;
    next.dyslexiaFont = on;
    setState(next);
}

void ThemeNotifier::setUiScale(double scale)
{
    ThemeState next = m_state;
    next.uiScale = scale;
    setState(next);
}

// Replaces all four values at once, so entries absent from prefs return to their initial values
// instead of keeping the current ones.
void ThemeNotifier::loadFromPrefs(const QVariantMap &prefs)
{
    setState(ThemeState::fromPrefs(prefs));
}

QVariantMap ThemeNotifier::toPrefs() const
{
    return m_state.toPrefs();
}

// m_state is assigned before the signal, so handlers already read the new values.
void ThemeNotifier::setState(const ThemeState &state)
{
    // Every call publishes a fresh record, also an unchanged one; a watcher that cares compares.
    m_state = state;
    Q_EMIT stateChanged();
}

} // namespace camloom
