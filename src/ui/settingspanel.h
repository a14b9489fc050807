#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <QUrl>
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

    // The grid's column count is one choice made in two places: the Camera tab's layouts and the Display
    // tab's slider. Choosing in either clears the other, so both show what the grid does.
    // The slider's position for the current choice: the viewer's count under the automatic layout, else
    // the layout's own.
    Q_INVOKABLE static double columnsPositionFor(int layout, const QVariant &viewerColumns);
    Q_INVOKABLE void chooseGridLayout(int layout);
    Q_INVOKABLE void chooseGridColumns(double position);

    // Writes the theme controller's preferences in their key order; nobody waits for the write.
    Q_INVOKABLE void saveThemePrefs();

    // Asks the window's folder chooser to open for the recordings folder.
    Q_INVOKABLE void chooseRecordingsFolder() { Q_EMIT recordingsFolderChooserRequested(); }
    // The folder picked in the chooser: taken when it can be written to, otherwise the snack bar says why.
    Q_INVOKABLE bool takeRecordingsFolder(const QUrl &folder);

    // The Camera tab opens its form for a new network camera.
    Q_INVOKABLE void addNetworkCamera() { Q_EMIT addNetworkCameraRequested(); }

Q_SIGNALS:
    void recordingsFolderChooserRequested();
    void addNetworkCameraRequested();

private:
    ThemeNotifier *m_theme;
    StorageService *m_storage;
};

} // namespace camloom
