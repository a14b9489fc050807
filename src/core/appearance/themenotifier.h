#pragma once

#include "themestate.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

namespace camloom {

// Holds the appearance choice. Stores nothing itself: the Theme tab saves toPrefs() after each change.
class ThemeNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(camloom::ThemeState state READ state NOTIFY stateChanged)
    // The families for a drop-down, in menu order: [{ value: id, label: name }, ...].
    Q_PROPERTY(QVariantList families READ families CONSTANT)

public:
    explicit ThemeNotifier(QObject *parent = nullptr);

    const ThemeState &state() const { return m_state; }
    QVariantList families() const;

    Q_INVOKABLE void setFamily(const QString &id);
    Q_INVOKABLE void setVariant(camloom::ThemeVariant variant);
    Q_INVOKABLE void setDyslexiaFont(bool on);
    Q_INVOKABLE void setUiScale(double scale);
    Q_INVOKABLE void loadFromPrefs(const QVariantMap &prefs);
    Q_INVOKABLE QVariantMap toPrefs() const;

Q_SIGNALS:
    void stateChanged();

private:
    void setState(const ThemeState &state);

    ThemeState m_state;
};

} // namespace camloom
