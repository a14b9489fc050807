/*
 * Picks the Qt Quick renderer from three texts and, if needed, a look at the OpenGL driver.
 * decide() returns at the first source that settles the matter, so the probe runs only when the
 * command line says auto or no source names a renderer. automatic() judges the driver's string
 * with isCpuRasteriser(), and choice() pairs the result with the reason that logLine() prints.
 */
#include "rendererchoice.h"

namespace camloom {

namespace {

RendererChoice choice(RendererChoice::Renderer renderer, const QString &reason)
{
    RendererChoice c;
    c.renderer = renderer;
    c.reason = reason;
    return c;
}

RendererChoice automatic(const RendererChoice::Probe &probe)
{
    // An empty probe counts as no OpenGL, since calling an empty std::function would throw.
    const std::optional<QString> gl = probe ? probe() : std::nullopt;
    if (!gl || gl->trimmed().isEmpty())
        return choice(RendererChoice::Renderer::Software, QStringLiteral("automatic: no OpenGL"));
    if (RendererChoice::isCpuRasteriser(*gl))
        return choice(RendererChoice::Renderer::Software,
                      QStringLiteral("automatic: OpenGL is %1, a CPU rasteriser").arg(gl->trimmed()));
    return choice(RendererChoice::Renderer::Gpu,
                  QStringLiteral("automatic: OpenGL is %1").arg(gl->trimmed()));
}

} // namespace

QString RendererChoice::rendererName() const
{
    return software() ? QStringLiteral("Software") : QStringLiteral("GPU");
}

QString RendererChoice::logLine() const
{
    // The two-argument arg() fills both places in one pass, so a percent sign with a digit in the
    // driver's name stays as it is.
    return QStringLiteral("Renderer: %1 (%2)").arg(rendererName(), reason);
}

QStringList RendererChoice::preferenceNames()
{
    // The order must match enum Preference, because preferenceNamed() casts the index: "gpu" is at
    // 1, which is Preference::Gpu.
    return {QStringLiteral("auto"), QStringLiteral("gpu"), QStringLiteral("software")};
}

std::optional<RendererChoice::Preference> RendererChoice::preferenceNamed(const QString &name)
{
    const qsizetype index = preferenceNames().indexOf(name);
    if (index < 0)
        return std::nullopt;
    return Preference(index);
}

bool RendererChoice::isCpuRasteriser(const QString &glRenderer)
{
    // Mesa's three (llvmpipe, softpipe, and swrast under its classic and Gallium names), Windows' WARP
    // ("Microsoft Basic Render Driver") and its OpenGL 1.1 fallback ("GDI Generic").
    static const QStringList names{QStringLiteral("llvmpipe"),
                                   QStringLiteral("softpipe"),
                                   QStringLiteral("swrast"),
                                   QStringLiteral("Software Rasterizer"),
                                   QStringLiteral("Microsoft Basic Render"),
                                   QStringLiteral("GDI Generic")};
    for (const QString &name : names) {
        // A part is enough, since driver strings carry more than the name: "llvmpipe (...)"
        // matches.
        if (glRenderer.contains(name, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

RendererChoice RendererChoice::decide(const Inputs &inputs, const Probe &probe)
{
    const bool environmentSoftware = inputs.environment == QLatin1String("software");
    // Empty or unknown text falls through to the environment, while "auto" is a choice of its own
    // and skips both the environment and the setting.
    if (const std::optional<Preference> asked = preferenceNamed(inputs.commandLine)) {
        RendererChoice c = *asked == Preference::Auto
                               ? automatic(probe)
                               : choice(*asked == Preference::Software ? Renderer::Software : Renderer::Gpu,
                                        QStringLiteral("--renderer ") + inputs.commandLine);
        // With QT_QUICK_BACKEND=software, "--renderer gpu" sets this, and so does auto when the
        // probe finds a GPU driver; a software result leaves the variable alone.
        c.clearEnvironment = !c.software() && environmentSoftware;
        return c;
    }
    // A value other than "software" counts as the GPU path, and the stored setting is then not
    // looked at.
    if (!inputs.environment.isEmpty()) {
        return choice(environmentSoftware ? Renderer::Software : Renderer::Gpu,
                      QStringLiteral("QT_QUICK_BACKEND=") + inputs.environment);
    }
    const std::optional<Preference> stored = preferenceNamed(inputs.setting);
    if (stored == Preference::Software)
        return choice(Renderer::Software, QStringLiteral("setting: software"));
    if (stored == Preference::Gpu)
        return choice(Renderer::Gpu, QStringLiteral("setting: gpu"));
    return automatic(probe);
}

} // namespace camloom
