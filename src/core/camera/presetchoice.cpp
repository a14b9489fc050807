#include "presetchoice.h"

#include "cameradevice.h"
#include "resolutionpreset.h"

namespace camloom {

namespace {

const ResolutionPreset *presetNamed(const QString &name)
{
    for (const ResolutionPreset &preset : ResolutionPreset::all()) {
        if (preset.name == name)
            return &preset;
    }
    return nullptr;
}

} // namespace

PresetChoice::PresetChoice(const QString &backend, std::function<QString()> load,
                           std::function<void(const QString &)> save, QObject *parent)
    : QObject(parent), m_backend(backend), m_load(std::move(load)), m_save(std::move(save))
{
}

void PresetChoice::load()
{
    const QString stored = m_load ? m_load() : QString();
    set(presetNamed(stored) ? stored : QString());
}

void PresetChoice::choose(const QString &name)
{
    const QString next = name == m_name || !presetNamed(name) ? QString() : name;
    if (m_save)
        m_save(next);
    set(next);
}

void PresetChoice::set(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    Q_EMIT changed();
}

CaptureMode PresetChoice::modeFor(const CameraDevice &device) const
{
    const ResolutionPreset *preset = presetNamed(m_name);
    if (!preset || device.isNetwork())
        return {};
    CaptureMode mode;
    mode.size = QSize(preset->width, preset->height);
    // A V4L2 camera is asked for Motion-JPEG, which it passes through; one that does not offer it at this
    // size refuses, and the default follows.
    if (m_backend == QLatin1String("v4l2"))
        mode.pixelFormat = QStringLiteral("mjpeg");
    else
        mode.frameRate = CaptureMode::DefaultFrameRate;
    return mode;
}

} // namespace camloom
