/*
 * Connects the container's camera signals to the snack bar. The constructor does the wiring, so
 * the container must be set in AppContext before the object is made. The slots turn a signal's
 * arguments into text and pass it to showSaved() or showFailure(), which pick the display time and
 * the action button. Those actions run later, when the user clicks, so they look up or guard what
 * they need at that moment.
 */
#include "cameramessages.h"

#include "app/appcontainer.h"
#include "appcontext.h"
#include "camera/cameranotifier.h"
#include "camera/camerasettings.h"
#include "camera/continuousnotifier.h"
#include "items/snackbarcontroller.h"
#include "items/viewhelpers.h"
#include "platform/urllauncher.h"

#include <QFileInfo>
#include <QPointer>
#include <QUrl>

namespace camloom {

CameraMessages::CameraMessages(QObject *parent) : QObject(parent)
{
    AppContainer *container = AppContext::container();
    // Without a container the object exists but is connected to nothing, and so stays silent.
    if (!container)
        return;
    CameraNotifier *cameras = container->cameraNotifier();
    connect(cameras, &CameraNotifier::snapshotTaken, this, &CameraMessages::onSnapshotTaken);
    connect(cameras, &CameraNotifier::recordingFailed, this, &CameraMessages::onRecordingFailed);
    connect(cameras, &CameraNotifier::recordingSaved, this, &CameraMessages::onRecordingSaved);
    // A pause for a nearly full disk stays until the user has read it; going on again is said briefly.
    connect(container->continuousNotifier(), &ContinuousNotifier::notice, this,
            [container](const QString &text) {
                // The notice carries only text, so whether it tells of a pause is read from the
                // notifier when it arrives.
                const bool paused = container->continuousNotifier()->isPaused();
                SnackBarController::instance()->show(text, paused ? 8000 : 3000, {}, paused);
            });
    connect(container->cameraSettings(), &CameraSettings::notice, this,
            [](const QString &, const QString &text) {
                SnackBarController::instance()->show(text, int(FailureTime.count()));
            });
}

// With 65 seconds, stoppedAfter 60 and dropped 1 the text reads: Recording saved (01:05): PATH;
// the camera stopped sending after 01:00; 1 frame left out: the encoder fell behind. A
// stoppedAfter of 0 is still mentioned; only a negative one is left out. The path is joined with +
// and not through arg(), so a %1 in a file name stays as it is.
QString CameraMessages::recordingSavedText(const QString &path, qint64 seconds, qint64 stoppedAfter,
                                           qint64 dropped)
{
    QString text = QStringLiteral("Recording saved (") + ViewHelpers::formatDuration(seconds) +
                   QStringLiteral("): ") + path;
    if (stoppedAfter >= 0)
        text +=
            QStringLiteral("; the camera stopped sending after ") + ViewHelpers::formatDuration(stoppedAfter);
    if (dropped > 0)
        text += QStringLiteral("; %1 frame%2 left out: the encoder fell behind")
                    .arg(dropped)
                    .arg(dropped == 1 ? QString() : QStringLiteral("s"));
    return text;
}

void CameraMessages::onSnapshotTaken(const QString &, const QString &path, const QString &error)
{
    // An empty path is what marks a failure; error only adds the reason and may be empty.
    if (path.isEmpty()) {
        showFailure(QStringLiteral("Snapshot could not be saved") +
                    (error.isEmpty() ? QString() : QStringLiteral(": ") + error));
        return;
    }
    ViewHelpers::copyToClipboard(path);
    showSaved(QStringLiteral("Snapshot saved: ") + path, path);
}

void CameraMessages::onRecordingFailed(const QString &, const QString &reason)
{
    showFailure(QStringLiteral("Recording failed: ") + reason);
}

void CameraMessages::showFailure(const QString &text)
{
    AppContainer *container = AppContext::container();
    // The button is offered only while the notifier reports a problem with the recordings folder,
    // since choosing another would not help with other failures.
    if (!container || container->cameraNotifier()->recordingFolderProblem().isEmpty()) {
        SnackBarController::instance()->show(text, int(FailureTime.count()));
        return;
    }
    // The snack bar may keep the action longer than this object lives; the pointer then turns null
    // and the click does nothing.
    QPointer<CameraMessages> self(this);
    SnackBarController::instance()->showWithAction(text, int(FailureTime.count()), ChooseFolder, false,
                                                   [self] {
                                                       if (self)
                                                           Q_EMIT self->chooseFolderRequested();
                                                   });
}

void CameraMessages::onRecordingSaved(const QString &, const QString &path, qint64 seconds,
                                      qint64 stoppedAfter, qint64 dropped)
{
    showSaved(recordingSavedText(path, seconds, stoppedAfter, dropped), path);
}

void CameraMessages::showSaved(const QString &text, const QString &path)
{
    // Worked out now and captured by value, so the action needs neither this object nor the path
    // later.
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    SnackBarController::instance()->showWithAction(
        text, int(SavedTime.count()), ShowInFolder, false, [folder] {
            // The container of the run that showed the message, if it is still there.
            AppContainer *container = AppContext::container();
            // openExternal() returning true ends the action quietly; only a refusal leads to the
            // second message, which gives the folder so the user can go there by hand.
            if (!container || container->urlLauncher()->openExternal(folder))
                return;
            SnackBarController::instance()->show(QStringLiteral("No file manager could open ") +
                                                     folder.toLocalFile(),
                                                 int(FailureTime.count()));
        });
}

} // namespace camloom
