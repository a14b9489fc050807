#include "startupsettings.h"

#include "app/appcontainer.h"
#include "log/loggingservice.h"
#include "platform/qtwindowmanager.h"
#include "platform/windowservice.h"
#include "renderersetup.h"
#include "settings/storageservice.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QTimer>
#include <QWindow>

#include <qcoro/qcorotask.h>

#include <cstdio>

namespace camloom::StartupSettings {

namespace {

const QString Tag = QStringLiteral("App");

// Nobody sees a window on these platforms, and a dialog there would wait for a click forever.
bool screenIsVisible()
{
    const QString platform = QGuiApplication::platformName();
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) &&
           platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// Shows the message until the window is closed; true when the user chose to start with defaults.
bool showFailure(const QString &message, bool offerDefaults)
{
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.setInitialProperties(
        {{QStringLiteral("message"), message}, {QStringLiteral("offerDefaults"), offerDefaults}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Camloom/qml/StartupFailureDialog.qml")));
    if (engine.rootObjects().isEmpty())
        return false;
    // Ends when the dialog, the only window, closes.
    QGuiApplication::exec();
    return engine.rootObjects().constFirst()->property("startWithDefaults").toBool();
}

void printFailure(const QString &message)
{
    std::fprintf(stderr, "camloom: %s\n", qPrintable(message));
    std::fflush(stderr);
}

QCoro::Task<> startWindowService(QPointer<AppContainer> container)
{
    const WindowReply reply = co_await container->windowService()->init();
    if (!container)
        co_return;
    if (reply.ok())
        container->logging()->info(Tag, QStringLiteral("Window service initialized"));
    else
        container->logging()->error(Tag, QStringLiteral("Window service init failed: ") + reply.error);
}

} // namespace

int open(AppContainer &container, bool showDialog)
{
    // Each round moves one file aside, and there are only so many files in a box folder.
    for (int round = 0; round < 10; ++round) {
        const BoxResult result = container.storage()->init();
        if (result.ok())
            return 0;
        const QString message = StorageService::failureText(result);
        printFailure(message);
        if (!showDialog || !screenIsVisible())
            return 1;
        // The stored renderer cannot be read, so the dialog and the rest of the run go by the others.
        RendererSetup::choose(container.options(), QString());
        if (!showFailure(message, StorageService::canMoveAside(result)))
            return 1;
        if (const BoxResult moved = StorageService::moveAside(result); !moved.ok()) {
            const QString why = QStringLiteral("Camloom cannot open its settings: %1").arg(moved.message);
            printFailure(why);
            showFailure(why, false);
            return 1;
        }
    }
    return 1;
}

void startWindowControl(AppContainer &container, QObject *rootObject)
{
    auto *window = qobject_cast<QWindow *>(rootObject);
    if (QtWindowManager *manager = container.qtWindowManager(); window && manager)
        manager->setWindow(window);
    QPointer<AppContainer> guarded(&container);
    QTimer::singleShot(0, &container, [guarded] { startWindowService(guarded); });
}

} // namespace camloom::StartupSettings
