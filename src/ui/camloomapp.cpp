/*
 * Runs the application in one of two forms, both built around an AppContainer on the stack.
 * runConsole() answers simple modes at once, and for the others opens the settings, starts one
 * coroutine and spins the event loop until it delivers an exit code. runWindow() publishes the
 * container through AppContext, opens the settings, chooses the renderer and starts the camera
 * services before it loads the QML, because the QML singletons come from that container.
 * exitCleanlyWithoutDisplay() belongs before the QGuiApplication is made.
 */
#include "camloomapp.h"

#include "app/appcontainer.h"
#include "app/appoptions.h"
#include "app/consolecommands.h"
#include "app/demomode.h"
#include "app/headlessrecord.h"
#include "app/headlessshare.h"
#include "app/startuploader.h"
#include "appcontext.h"
#include "bundledfonts.h"
#include "camera/cameramemory.h"
#include "log/loggingservice.h"
#include "renderersetup.h"
#include "settings/storageservice.h"
#include "startupsettings.h"
#include "store/boxnotices.h"
#include "updatesnackbars.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QTextStream>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <cstdlib>

namespace camloom {

namespace {

// The build's own version, as the About tab and --version say it.
const QString StartLine = QStringLiteral("Camloom " CAMLOOM_VERSION " starting...");

// Both run functions call this before they make the container, because Qt builds its
// per-application standard paths from these names.
void initApplicationIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("Camloom"));
    QCoreApplication::setOrganizationName(QStringLiteral("Camloom"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CAMLOOM_VERSION));
}

// The handler that was in place before displayGuard(); messages that are not about the display are
// passed on to it.
QtMessageHandler previousHandler = nullptr;

// Goes by fragments of Qt's own wording; a message phrased differently is handled like any other.
bool isDisplayFailure(const QString &message)
{
    return message.contains(QLatin1String("platform plugin")) ||
           message.contains(QLatin1String("could not connect to display"));
}

void displayGuard(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg && isDisplayFailure(message)) {
        // DISPLAY is named if it is set, so :1 gives "cannot open the display :1"; with only
        // WAYLAND_DISPLAY set the text says "given by WAYLAND_DISPLAY".
        const QByteArray display = qgetenv("DISPLAY");
        if (display.isEmpty() && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            std::fprintf(stderr, "camloom: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are "
                                 "unset); --list-devices and --headless need none.\n");
        else
            std::fprintf(stderr,
                         "camloom: cannot open the display %s; --list-devices and --headless need none.\n",
                         display.isEmpty() ? "given by WAYLAND_DISPLAY" : display.constData());
        // _Exit() runs no destructors or exit handlers and may leave streams unflushed, so the
        // line is flushed first. Leaving from here also keeps Qt from aborting, as it does once a
        // handler returns from a fatal message.
        std::fflush(stderr);
        std::_Exit(2);
    }
    // Qt's own warnings about the missing display come just before its fatal message; the one line above
    // says it better.
    if (isDisplayFailure(message))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

// The QGuiApplication constructor loads the platform plugin and reports its failure, so a handler
// installed after it would come too late.
void exitCleanlyWithoutDisplay()
{
    previousHandler = qInstallMessageHandler(displayGuard);
}

int runConsole(QCoreApplication &app, const AppOptions &options)
{
    initApplicationIdentity();
    QTextStream in(stdin);
    QTextStream out(stdout);
    QTextStream err(stderr);
    // These modes return before a container exists, so they work even while the settings are
    // locked or damaged.
    switch (options.mode) {
    case AppOptions::Mode::Help:
        out << AppOptions::helpText();
        return 0;
    case AppOptions::Mode::Version:
        out << AppOptions::versionText() << '\n';
        return 0;
    case AppOptions::Mode::Error:
        err << "camloom: " << options.errorText << '\n';
        return 2;
    default:
        break;
    }

    // Standard output carries what these modes are for (a device listing, a file path, share addresses):
    // the settings store's lines about repaired files go to standard error instead.
    BoxNotices::setStream(BoxNotices::Stream::Error);
    AppContainer container(options);
    // A running window holds the settings. Listings only read, and go on beside it without them; a
    // network camera belongs in the window's settings, so adding or removing one is left to the window.
    const bool onlyLists =
        options.mode == AppOptions::Mode::ListDevices || options.mode == AppOptions::Mode::ListAudio;
    const bool changesCameras =
        options.mode == AppOptions::Mode::AddCamera || options.mode == AppOptions::Mode::RemoveCamera;
    // A lock is settled here for listings, which go on, and for camera changes, which end with 1.
    // A lock in another mode, or a different error, goes to StartupSettings::open(), whose nonzero
    // result becomes the exit code; on zero the run continues.
    if (const BoxResult tried = container.storage()->init(); !tried.ok()) {
        const bool held = tried.error == BoxResult::Error::Locked;
        if (held && onlyLists) {
            if (options.mode == AppOptions::Mode::ListDevices)
                err << "camloom: a running Camloom window holds the settings: its network cameras are not "
                       "listed here\n";
            // QTextStream buffers, so without this the note could appear after the listing it
            // explains.
            err.flush();
        } else if (held && changesCameras) {
            err << "camloom: a running Camloom window holds the settings: "
                << (options.mode == AppOptions::Mode::AddCamera
                        ? "add the camera there (Settings, Camera tab, \"Add network camera\")"
                        : "remove the camera there (Settings, Camera tab)")
                << '\n';
            return 1;
        } else if (const int failed = StartupSettings::open(container, false)) {
            return failed;
        }
    }
    container.logging()->info(QStringLiteral("App"), StartLine);
    // Stays 1 if the event loop ends before the task has delivered a code.
    int exitCode = 1;
    // The task uses the streams by reference across its suspensions. They outlive it because this
    // function stays in exec() until the code has arrived.
    QCoro::Task<int> task;
    switch (options.mode) {
    case AppOptions::Mode::ListDevices:
        task = ConsoleCommands::listDevices(container, out);
        break;
    case AppOptions::Mode::ListAudio:
        task = ConsoleCommands::listAudio(container, out);
        break;
    case AppOptions::Mode::Snapshot:
        task = ConsoleCommands::snapshot(container, options.deviceId, out, err);
        break;
    case AppOptions::Mode::Record:
        task = ConsoleCommands::record(container, options.deviceId, options.durationSeconds, out, err);
        break;
    case AppOptions::Mode::Headless:
        task = options.recordContinuously ? HeadlessRecord::run(container, out, err)
                                          : HeadlessShare::run(container, out, err);
        break;
    case AppOptions::Mode::Export:
        task = HeadlessRecord::exportRange(container, options.deviceId, options.exportFrom, options.exportTo,
                                           out, err);
        break;
    case AppOptions::Mode::AddCamera:
        task = ConsoleCommands::addCamera(container, options.cameraName, options.cameraAddress, in, out, err);
        break;
    case AppOptions::Mode::RemoveCamera:
        task = ConsoleCommands::removeCamera(container, options.removeId, out, err);
        break;
    default:
        err << "camloom: this mode is not available yet\n";
        return 2;
    }
    QCoro::connect(std::move(task), &app, [&](int code) {
        exitCode = code;
        // Queued: the task may finish before exec() has started, and an exit() then would be lost.
        QMetaObject::invokeMethod(
            &app, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    });
    app.exec();
    // The result of exec() is set aside for the task's own code, so a loop ended by something else
    // still counts as a failure.
    return exitCode;
}

int runWindow(QGuiApplication &app, const AppOptions &options, PlatformRegistry *platform)
{
    // Answered before the container is made, so a probe neither opens nor locks the settings.
    if (options.openGLProbe)
        return RendererSetup::answerOpenGLProbe();
    initApplicationIdentity();
    // Qt Quick Controls takes its style when it is first loaded, so this must come before the
    // engine loads any QML.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    loadBundledFonts();

    AppContainer container(options, platform);
    AppContext::setContainer(&container);
    if (const int failed = StartupSettings::open(container, true)) {
        // Cleared before the container goes out of scope, so that nobody can fetch a pointer to a
        // destroyed object.
        AppContext::setContainer(nullptr);
        return failed;
    }
    container.logging()->info(QStringLiteral("App"), StartLine);
    // Before the first window of the run: Qt Quick takes its renderer when it makes one.
    const RendererChoice &renderer =
        RendererSetup::choose(options, container.storage()->value(SettingKeys::renderer).toString());
    container.logging()->info(QStringLiteral("App"), renderer.logLine());
    if (options.demo)
        switchOnDemoCameras(container.cameraNotifier());
    // The demo shows its own cameras and leaves the user's remembered grid as it is.
    if (!options.demo)
        container.cameraMemory()->start();
    container.startWatchingDevices();
    container.startContinuousRecording();

    // Declared after the container and so destroyed before it: the QML objects are gone before the
    // services they are bound to.
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Connected before load(), which can already emit the signal. It is queued so that the exit
    // request is handled once the event loop runs, as a call made earlier would have no effect.
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Camloom/qml/Main.qml")));
    // Loading from a qrc address is synchronous, so an empty list here means that creation failed,
    // and the event loop is not entered.
    if (engine.rootObjects().isEmpty())
        return 1;
    // This step and the startup loader below are handed the root object, so they have to wait
    // until the QML is loaded.
    StartupSettings::startWindowControl(container, engine.rootObjects().constFirst());
    showUpdateSnackBarsInWindow(container.updatePrompter());
    container.startup()->start(engine.rootObjects().constFirst());
    const int code = app.exec();
    // Cleared while the container is still alive, so code that runs during the teardown finds null
    // and can skip its work.
    AppContext::setContainer(nullptr);
    return code;
}

} // namespace camloom
