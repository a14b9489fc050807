// The window entry's choice of renderer, on a real X display with Mesa's OpenGL (Xvfb's is llvmpipe, a CPU
// rasteriser): Qt Quick takes its renderer once per process, so every case is a child process that runs
// the window entry, reads the graphics API its window draws with, the debug log's renderer line and the
// About tab's, and closes the window. The children run on a private Xvfb each (tests/support/with-xvfb).
#include "app/appcontainer.h"
#include "app/appoptions.h"
#include "appcontext.h"
#include "camloomapp.h"
#include "log/loggingservice.h"
#include "settings/storageservice.h"
#include "testenv.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <cstdio>

using namespace camloom;
using camloom::test::TestEnv;

namespace {

const char ChildFlag[] = "--renderer-child";

// Searches the visual tree: the settings tabs are built by loaders, which findChild does not reach.
QQuickItem *itemNamed(QQuickItem *root, const QString &name)
{
    if (!root || root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = itemNamed(child, name))
            return found;
    }
    return nullptr;
}

// In the child: the window entry with the given command line; prints "api <n>", the log's renderer line
// and "about <the About tab's renderer line>" once the window has drawn, then closes it.
int runChild(int argc, char *argv[])
{
    QStringList arguments{QStringLiteral("camloom")};
    for (int i = 2; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const AppOptions options = AppOptions::parse(arguments);
    // All arguments: the app asks the OpenGL driver in a child, which is this program run again with them.
    QGuiApplication app(argc, argv);
    QTimer driver;
    bool printed = false;
    bool aboutPrinted = false;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        AppContainer *container = AppContext::container();
        QQuickWindow *window = nullptr;
        for (QWindow *w : QGuiApplication::topLevelWindows()) {
            if (auto *quick = qobject_cast<QQuickWindow *>(w); quick && quick->isSceneGraphInitialized())
                window = quick;
        }
        if (!container || !window || !window->rendererInterface())
            return;
        if (!printed) {
            printed = true;
            std::printf("api %d\n", int(window->rendererInterface()->graphicsApi()));
            for (const LogEntry &entry : container->logging()->entries()) {
                if (entry.message.startsWith(QLatin1String("Renderer: ")))
                    std::printf("%s\n", qPrintable(entry.message));
            }
            std::fflush(stdout);
        }
        if (!aboutPrinted) {
            // The About tab is built when it is selected.
            QQuickItem *panel = itemNamed(window->contentItem(), QStringLiteral("settingsPanel"));
            auto *flyout = panel ? panel->property("item").value<QQuickItem *>() : nullptr;
            if (flyout)
                flyout->setProperty(
                    "selectedTab",
                    flyout->property("tabNames").toStringList().indexOf(QStringLiteral("About")));
            QQuickItem *about = itemNamed(window->contentItem(), QStringLiteral("rendererText"));
            if (!about)
                return;
            aboutPrinted = true;
            std::printf("about %s\n", qPrintable(about->property("text").toString()));
            std::fflush(stdout);
        }
        // Start-up shows the window again when it applies the stored window settings: close it until it
        // stays closed, which ends the run.
        if (window->isVisible())
            window->close();
    });
    driver.start(50);
    return runWindow(app, options);
}

struct ChildRun
{
    int api = -1;
    QString logLine;
    QString aboutLine;
    QString output;
};

ChildRun runChildWith(const QStringList &arguments, const QString &environmentBackend)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("QT_QUICK_BACKEND"));
    if (!environmentBackend.isEmpty())
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), environmentBackend);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral(CAMLOOM_SOURCE_DIR "/tests/support/with-xvfb"),
                QStringList{QCoreApplication::applicationFilePath(), QString::fromLatin1(ChildFlag)} +
                    arguments);
    ChildRun run;
    if (!child.waitForFinished(120000))
        child.kill();
    child.waitForFinished();
    run.output = QString::fromLocal8Bit(child.readAll());
    for (const QString &line : run.output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("api ")))
            run.api = line.mid(4).toInt();
        else if (line.startsWith(QLatin1String("Renderer: ")))
            run.logLine = line;
        else if (line.startsWith(QLatin1String("about ")))
            run.aboutLine = line.mid(6);
    }
    return run;
}

} // namespace

class TestRenderer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void choosesBeforeTheFirstWindow_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("environment"); // QT_QUICK_BACKEND, empty for unset
        QTest::addColumn<QString>("setting");     // empty for none stored
        QTest::addColumn<int>("api");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QString>("aboutLine"); // the About tab names the API the window draws with
        const int software = QSGRendererInterface::Software;
        const int openGL = QSGRendererInterface::OpenGL;
        QTest::newRow("auto on llvmpipe")
            << QStringList{} << ""
            << "" << software << "Renderer: Software (automatic: OpenGL is llvmpipe"
            << "Renderer: Software (automatic: OpenGL is llvmpipe";
        QTest::newRow("--renderer gpu keeps OpenGL") << QStringList{"--renderer", "gpu"} << ""
                                                     << "" << openGL << "Renderer: GPU (--renderer gpu)"
                                                     << "Renderer: OpenGL (--renderer gpu)";
        QTest::newRow("setting gpu") << QStringList{} << ""
                                     << "gpu" << openGL << "Renderer: GPU (setting: gpu)"
                                     << "Renderer: OpenGL (setting: gpu)";
        QTest::newRow("QT_QUICK_BACKEND over the setting")
            << QStringList{} << "software"
            << "gpu" << software << "Renderer: Software (QT_QUICK_BACKEND=software)"
            << "Renderer: Software (QT_QUICK_BACKEND=software)";
        QTest::newRow("--renderer gpu over QT_QUICK_BACKEND")
            << QStringList{"--renderer", "gpu"} << "software"
            << "" << openGL << "Renderer: GPU (--renderer gpu)"
            << "Renderer: OpenGL (--renderer gpu)";
    }

    void choosesBeforeTheFirstWindow()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, environment);
        QFETCH(QString, setting);
        QFETCH(int, api);
        QFETCH(QString, logLine);
        QFETCH(QString, aboutLine);
        TestEnv env;
        env.useFakeFFmpeg();
        if (!setting.isEmpty()) {
            StorageService storage;
            QVERIFY(storage.init().ok());
            QVERIFY(QCoro::waitFor(storage.setSetting(SettingKeys::renderer.name, setting)).ok());
        }
        const ChildRun run =
            runChildWith(QStringList{"--capture-backend", "avfoundation"} + arguments, environment);
        QVERIFY2(run.api == api, qPrintable(run.output));
        QVERIFY2(run.logLine.startsWith(logLine), qPrintable(run.output));
        QVERIFY2(run.aboutLine.startsWith(aboutLine), qPrintable(run.output));
    }
};

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], ChildFlag) == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestRenderer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_renderer.moc"
