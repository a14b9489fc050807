#include "cameramessages.h"

#include "app/appcontainer.h"
#include "appcontext.h"
#include "camera/cameranotifier.h"
#include "camera/camerasettings.h"
#include "items/snackbarcontroller.h"
#include "items/viewhelpers.h"
#include "platform/urllauncher.h"

#include <QFileInfo>
#include <QUrl>

namespace camloom {

CameraMessages::CameraMessages(QObject *parent) : QObject(parent)
{
    AppContainer *container = AppContext::container();
    if (!container)
        return;
    CameraNotifier *cameras = container->cameraNotifier();
    connect(cameras, &CameraNotifier::snapshotTaken, this, &CameraMessages::onSnapshotTaken);
    connect(cameras, &CameraNotifier::recordingFailed, this, &CameraMessages::onRecordingFailed);
    connect(cameras, &CameraNotifier::recordingSaved, this, &CameraMessages::onRecordingSaved);
    connect(container->cameraSettings(), &CameraSettings::notice, this,
            [](const QString &, const QString &text) {
                SnackBarController::instance()->show(text, int(FailureTime.count()));
            });
}

QString CameraMessages::recordingSavedText(const QString &path, qint64 seconds)
{
    return QStringLiteral("Recording saved (") + ViewHelpers::formatDuration(seconds) +
           QStringLiteral("): ") + path;
}

void CameraMessages::onSnapshotTaken(const QString &, const QString &path, const QString &error)
{
    if (path.isEmpty()) {
        SnackBarController::instance()->show(QStringLiteral("Snapshot could not be saved") +
                                                 (error.isEmpty() ? QString() : QStringLiteral(": ") + error),
                                             int(FailureTime.count()));
        return;
    }
    ViewHelpers::copyToClipboard(path);
    showSaved(QStringLiteral("Snapshot saved: ") + path, path);
}

void CameraMessages::onRecordingFailed(const QString &, const QString &reason)
{
    SnackBarController::instance()->show(QStringLiteral("Recording failed: ") + reason,
                                         int(FailureTime.count()));
}

void CameraMessages::onRecordingSaved(const QString &, const QString &path, qint64 seconds)
{
    showSaved(recordingSavedText(path, seconds), path);
}

void CameraMessages::showSaved(const QString &text, const QString &path)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    SnackBarController::instance()->showWithAction(text, int(SavedTime.count()), ShowInFolder, false,
                                                   [folder] {
                                                       // The container of the run that showed the message, if
                                                       // it is still there.
                                                       if (AppContainer *container = AppContext::container())
                                                           container->urlLauncher()->openExternal(folder);
                                                   });
}

} // namespace camloom
