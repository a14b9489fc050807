/*
 * Decides once per process whether Qt Quick draws in software or on the GPU, and remembers the
 * answer with its reason. The decision may need the OpenGL renderer's name, which is asked of a
 * second run of this program: the child creates a context and prints one line, and the parent
 * parses it. A crash or hang in the graphics driver then ends the child and not the application.
 */
#include "renderersetup.h"

#include "app/appoptions.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QProcess>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdio>

#if QT_CONFIG(opengl)
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#endif

namespace camloom {

namespace {

// Empty until choose() has run; held in a function so that it is created on first use.
std::optional<RendererChoice> &current()
{
    static std::optional<RendererChoice> choice;
    return choice;
}

// Written by the child and matched by the parent, so both sides must use the same prefix.
const QByteArray ProbeAnswer = "OpenGL renderer: ";
const QByteArray ProbeNoOpenGL = "No OpenGL";

} // namespace

std::optional<QString> RendererSetup::openGLRenderer()
{
#if QT_CONFIG(opengl)
    // A platform without OpenGL (offscreen without an X display, VNC, the framebuffer) makes no context.
    QOpenGLContext context;
    if (!context.create())
        return std::nullopt;
    // A context needs a surface to become current, and glGetString() needs a current context.
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return std::nullopt;
    const auto *text = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    // An empty name still means that OpenGL works; only nullopt means that it does not.
    const QString renderer = text ? QString::fromLatin1(text) : QString();
    context.doneCurrent();
    return renderer;
#else
    return std::nullopt;
#endif
}

int RendererSetup::answerOpenGLProbe()
{
    const std::optional<QString> renderer = openGLRenderer();
    const QByteArray line = renderer ? ProbeAnswer + renderer->toUtf8() : ProbeNoOpenGL;
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    // Zero even without OpenGL: the printed line carries the answer, and the parent takes other
    // codes as a failed probe.
    return 0;
}

std::optional<QString> RendererSetup::openGLRendererInChild()
{
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments(QCoreApplication::arguments().mid(1) << QStringLiteral("--opengl-probe"));
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start();
    // Blocks the caller for up to ten seconds, then up to one more while the killed child ends.
    if (!child.waitForFinished(10000)) {
        child.kill();
        child.waitForFinished(1000);
        return std::nullopt;
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return std::nullopt;
    // Lines without the prefix are skipped, including the "No OpenGL" answer, which therefore ends
    // as nullopt. trimmed() also drops a carriage return before the line break.
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith(ProbeAnswer))
            return QString::fromUtf8(line.mid(ProbeAnswer.size())).trimmed();
    }
    return std::nullopt;
}

const RendererChoice &RendererSetup::choose(const AppOptions &options, const QString &setting)
{
    // Later calls return the first decision and ignore their arguments. The first call must come
    // before any QQuickWindow is created, since the graphics API cannot be changed after that.
    std::optional<RendererChoice> &choice = current();
    if (choice)
        return *choice;
    const RendererChoice::Inputs inputs{options.renderer, qEnvironmentVariable("QT_QUICK_BACKEND"), setting};
    // The probe is passed as a function, so decide() can leave it uncalled and spare the child
    // process.
    choice = RendererChoice::decide(inputs, &RendererSetup::openGLRendererInChild);
    if (choice->clearEnvironment)
        qunsetenv("QT_QUICK_BACKEND");
    // The GPU path is Qt's default and picks the platform's own API (OpenGL, Metal, Direct3D).
    if (choice->software())
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return *choice;
}

std::optional<RendererChoice> RendererSetup::chosen()
{
    return current();
}

QString RendererSetup::reason() const
{
    return current() ? current()->reason : QString();
}

QString RendererSetup::apiName(int api)
{
    // Values without a case here, such as a null renderer, fall through to "Unknown".
    switch (QSGRendererInterface::GraphicsApi(api)) {
    case QSGRendererInterface::Software:
        return QStringLiteral("Software");
    case QSGRendererInterface::OpenGL:
        return QStringLiteral("OpenGL");
    case QSGRendererInterface::Direct3D11:
        return QStringLiteral("Direct3D 11");
    case QSGRendererInterface::Vulkan:
        return QStringLiteral("Vulkan");
    case QSGRendererInterface::Metal:
        return QStringLiteral("Metal");
    case QSGRendererInterface::OpenVG:
        return QStringLiteral("OpenVG");
    default:
        return QStringLiteral("Unknown");
    }
}

} // namespace camloom
