/*
 * Formats values for the settings views and carries their choices to the container's notifiers.
 * The column helpers translate between a slider position, where 0 means automatic, and a QVariant
 * count, where null does. The grid's two choose methods each reset the other's setting before
 * applying their own. A picked recordings folder goes to the camera notifier, whose error text
 * decides between success and a snack bar.
 */
#include "settingspanel.h"

#include "app/appcontainer.h"
#include "appcontext.h"
#include "appearance/themenotifier.h"
#include "camera/cameranotifier.h"
#include "camera/resolutionpreset.h"
#include "items/snackbarcontroller.h"
#include "settings/storageservice.h"
#include "settings/viewernotifier.h"

#include <QJSEngine>
#include <QQmlEngine>

#include <qcoro/qcorotask.h>

#include <cmath>

namespace camloom {

SettingsPanel::SettingsPanel(ThemeNotifier *theme, StorageService *storage, QObject *parent)
    : QObject(parent), m_theme(theme), m_storage(storage)
{
}

SettingsPanel *SettingsPanel::create(QQmlEngine *, QJSEngine *)
{
    AppContainer *container = AppContext::container();
    return new SettingsPanel(container->themeNotifier(), container->storage());
}

QStringList SettingsPanel::resolutionPresetNames()
{
    QStringList names;
    for (const ResolutionPreset &preset : ResolutionPreset::all())
        names << preset.name;
    return names;
}

QString SettingsPanel::percent(double value)
{
    // Rounding to a whole number keeps decimals out of the label: 0.125 becomes 12.5, then "13%".
    return QString::number(std::llround(value * 100)) + QLatin1Char('%');
}

double SettingsPanel::columnsPosition(const QVariant &columns)
{
    bool ok = false;
    const int count = columns.toInt(&ok);
    // A null or non-numeric variant fails the conversion and lands on 0, the automatic position.
    return ok ? count : 0;
}

QString SettingsPanel::columnsLabel(const QVariant &columns)
{
    const int count = int(columnsPosition(columns));
    return count == 0 ? QStringLiteral("Auto") : QString::number(count);
}

QVariant SettingsPanel::columnsChoice(double position)
{
    const long long count = std::llround(position);
    // A position of 2.6 gives 3, while 0.4 rounds to 0 and gives a null variant.
    return count == 0 ? QVariant() : QVariant(int(count));
}

double SettingsPanel::columnsPositionFor(int layout, const QVariant &viewerColumns)
{
    if (layout == int(CameraState::GridLayout::Auto))
        return columnsPosition(viewerColumns);
    // A temporary state with just the layout set works out that layout's own count; viewerColumns
    // plays no part here.
    CameraState state;
    state.gridLayout = CameraState::GridLayout(layout);
    return state.gridColumns();
}

void SettingsPanel::chooseGridLayout(int layout)
{
    AppContainer *container = AppContext::container();
    if (!container)
        return;
    // A count left in place would come back once the layout returned to Auto, where
    // columnsPositionFor reads it.
    container->viewerNotifier()->setGridColumns(QVariant());
    container->cameraNotifier()->setGridLayout(CameraState::GridLayout(layout));
}

void SettingsPanel::chooseGridColumns(double position)
{
    AppContainer *container = AppContext::container();
    if (!container)
        return;
    // Under any other layout columnsPositionFor would ignore the count set next.
    container->cameraNotifier()->setGridLayout(CameraState::GridLayout::Auto);
    container->viewerNotifier()->setGridColumns(columnsChoice(position));
}

bool SettingsPanel::takeRecordingsFolder(const QUrl &folder)
{
    AppContainer *container = AppContext::container();
    // toLocalFile gives an empty path for other kinds of URL, so they are turned down here,
    // without a message.
    if (!container || !folder.isLocalFile())
        return false;
    const QString problem = container->cameraNotifier()->chooseRecordingFolder(folder.toLocalFile());
    if (problem.isEmpty())
        return true;
    SnackBarController::instance()->show(QStringLiteral("Recordings cannot go there: ") + problem, 8000);
    return false;
}

void SettingsPanel::saveThemePrefs()
{
    // Not awaited: the whole batch is in memory once the call returns, and the file follows in order.
    m_storage->saveThemePrefs(m_theme->toPrefs());
}

} // namespace camloom
