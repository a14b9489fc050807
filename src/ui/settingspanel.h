#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <QVariant>

class QQmlEngine;
class QJSEngine;

namespace camloom {

class StorageService;
class ThemeNotifier;

// What the settings panel's views need beyond the controllers: the labels they format and the theme
// save that follows every change in the Theme tab.
class SettingsPanel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList resolutionPresetNames READ resolutionPresetNames CONSTANT)

public:
    SettingsPanel(ThemeNotifier *theme, StorageService *storage, QObject *parent = nullptr);
    static SettingsPanel *create(QQmlEngine *, QJSEngine *);

    static QStringList resolutionPresetNames();

    // The value times 100, rounded half away from zero, then "%": 0.75 reads "75%".
    Q_INVOKABLE static QString percent(double value);
    // The grid-columns slider: its position for a column count (null is 0, automatic) ...
    Q_INVOKABLE static double columnsPosition(const QVariant &columns);
    // ... the label for a column count ("Auto" for null or 0) ...
    Q_INVOKABLE static QString columnsLabel(const QVariant &columns);
    // ... and the count a slider position stands for: the nearest whole number, 0 being null.
    Q_INVOKABLE static QVariant columnsChoice(double position);

    // Writes the theme controller's preferences in their key order; nobody waits for the write.
    Q_INVOKABLE void saveThemePrefs();

private:
    ThemeNotifier *m_theme;
    StorageService *m_storage;
};

} // namespace camloom
