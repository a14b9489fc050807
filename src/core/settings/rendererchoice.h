#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace camloom {

// Which of Qt Quick's renderers draws the windows, and why. A machine without a usable GPU driver still
// offers OpenGL through a CPU rasteriser (Mesa's llvmpipe, Windows' basic render driver); drawing a wall of
// live tiles through it costs several times what Qt Quick's own software renderer does, which repaints only
// the tiles that changed. So the automatic choice asks the OpenGL driver its name and takes the software
// renderer when that driver draws on the CPU, or when there is no OpenGL at all.
struct RendererChoice
{
    enum class Preference { Auto, Gpu, Software };
    enum class Renderer { Gpu, Software };

    // Who decides, strongest first: the command line (--renderer), then the QT_QUICK_BACKEND variable of
    // whoever started the app, then the stored setting, then the automatic look at the OpenGL driver.
    // Empty texts are not given; an unknown setting counts as automatic.
    struct Inputs
    {
        QString commandLine;
        QString environment;
        QString setting;
    };
    // The OpenGL driver's renderer string, or nothing when no OpenGL context can be made. Asked only for the
    // automatic choice: making a context loads the driver, which is slow and costs memory.
    using Probe = std::function<std::optional<QString>()>;

    Renderer renderer = Renderer::Gpu;
    // Why, in a few words: "--renderer gpu", "automatic: OpenGL is llvmpipe (...), a CPU rasteriser".
    QString reason;
    // The GPU path was asked for on the command line while QT_QUICK_BACKEND names the software renderer:
    // Qt reads that variable itself, so it has to go before the first window.
    bool clearEnvironment = false;

    bool software() const { return renderer == Renderer::Software; }
    // "Software" or "GPU".
    QString rendererName() const;
    // The debug log's line: "Renderer: Software (automatic: ...)".
    QString logLine() const;

    static QStringList preferenceNames(); // auto, gpu, software
    static std::optional<Preference> preferenceNamed(const QString &name);
    // Whether an OpenGL renderer string names a rasteriser that draws on the CPU.
    static bool isCpuRasteriser(const QString &glRenderer);
    static RendererChoice decide(const Inputs &inputs, const Probe &probe);
};

} // namespace camloom
