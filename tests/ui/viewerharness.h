#pragma once

// The whole app in an offscreen window, on a private home and the fake ffmpeg: the container, the QML
// root and helpers to find items by objectName.
#include "app/appcontainer.h"
#include "app/appoptions.h"
#include "appcontext.h"
#include "camera/cameramemory.h"
#include "camera/motionnotifier.h"
#include "platform/platformregistry.h"
#include "platform/urllauncher.h"
#include "requestedrenderer.h"
#include "startupsettings.h"
#include "testenv.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <memory>

namespace camloom::test {

// Records what the app asks to open instead of opening it; answers as a desktop without a file manager
// would while *fails is true.
class RecordingUrlLauncher : public UrlLauncher
{
public:
    RecordingUrlLauncher(QList<QUrl> *opened, const bool *fails) : m_opened(opened), m_fails(fails) {}
    bool openExternal(const QUrl &url) override
    {
        m_opened->append(url);
        return !*m_fails;
    }

private:
    QList<QUrl> *m_opened;
    const bool *m_fails;
};

class ViewerHarness
{
public:
    // An empty `documents` keeps the private home's documents folder. The app's URL launcher only
    // records: opened() lists what it was asked to open.
    explicit ViewerHarness(const QString &scenario = QStringLiteral("two-cameras.txt"),
                           QSize size = {1200, 800}, const QString &documents = {},
                           const QString &backend = QStringLiteral("avfoundation"))
    {
        m_env.useFakeFFmpeg(scenario);
        if (!documents.isEmpty())
            m_env.useDocuments(documents);
        AppOptions options;
        options.captureBackend = backend;
        m_platform.setUrlLauncher(std::make_unique<RecordingUrlLauncher>(&m_opened, &m_openFails));
        m_container = std::make_unique<AppContainer>(options, &m_platform);
        AppContext::setContainer(m_container.get());
        // As the app starts: settings open before the interface, the window service once the window exists.
        StartupSettings::open(*m_container, false);
        m_container->cameraMemory()->start();
        m_container->startWatchingDevices();
        m_container->motionNotifier()->start();
        static const bool styled = [] {
            QQuickStyle::setStyle(QStringLiteral("Material"));
            return true;
        }();
        Q_UNUSED(styled);
        m_engine = std::make_unique<QQmlApplicationEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Camloom/qml/Main.qml")));
        if (!m_engine->rootObjects().isEmpty())
            m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
        if (m_window) {
            m_window->resize(size);
            StartupSettings::startWindowControl(*m_container, m_window);
        }
    }

    ~ViewerHarness()
    {
        m_engine.reset();
        AppContext::setContainer(nullptr);
    }

    // The window is shown, and draws with the renderer the test run asked for.
    bool ready() const
    {
        if (!m_window || !QTest::qWaitForWindowExposed(m_window))
            return false;
        // Keys go to the active window; on an X display without a window manager nobody activates it.
        m_window->requestActivate();
        if (!QTest::qWaitForWindowActive(m_window))
            return false;
        const QString mismatch = rendererMismatch(m_window);
        if (!mismatch.isEmpty())
            qWarning().noquote() << mismatch;
        return mismatch.isEmpty();
    }
    QQuickWindow *window() const { return m_window; }
    AppContainer &container() const { return *m_container; }
    TestEnv &env() { return m_env; }
    const QList<QUrl> &opened() const { return m_opened; }
    // From now on nothing can be opened, as on a desktop without a file manager.
    void failOpening() { m_openFails = true; }

    // Searches the visual tree: a view's delegates have no QObject parent, so findChild misses them.
    template<typename T = QQuickItem> T *item(const QString &name) const
    {
        return m_window ? qobject_cast<T *>(findIn(m_window->contentItem(), name)) : nullptr;
    }
    QQuickItem *viewer() const { return item(QStringLiteral("viewerScreen")); }

    QPoint centreOf(QQuickItem *item) const
    {
        // Positioners place their children when the window is polished: a point taken before that is
        // where the item was, and a click there misses it on a busy machine.
        if (m_window)
            QQuickTest::qWaitForPolish(m_window);
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    // The item of that name at or below root, searched through the visual tree; null for a null root.
    static QQuickItem *findIn(QQuickItem *root, const QString &name)
    {
        if (!root)
            return nullptr;
        if (root->objectName() == name)
            return root;
        for (QQuickItem *child : root->childItems()) {
            if (QQuickItem *found = findIn(child, name))
                return found;
        }
        return nullptr;
    }

private:
    TestEnv m_env;
    QList<QUrl> m_opened;
    bool m_openFails = false;
    PlatformRegistry m_platform;
    std::unique_ptr<AppContainer> m_container;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
};

} // namespace camloom::test
