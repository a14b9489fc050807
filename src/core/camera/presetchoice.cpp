/*
 * Keeps one preset name, and turns it into a capture mode on request. Both load() and choose()
 * check a name against ResolutionPreset::all() before handing it to set(), which alone changes
 * m_name and signals.
 */
#include "presetchoice.h"

#include "camera/device/cameradevice.h"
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

PresetChoice::PresetChoice(std::function<CaptureMode(QSize)> modeOfSize, std::function<QString()> load,
                           std::function<void(const QString &)> save, QObject *parent)
    : QObject(parent), m_modeOfSize(std::move(modeOfSize)), m_load(std::move(load)), m_save(std::move(save))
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
    // Setting the same name again must not signal: views would update for nothing.
    if (name == m_name)
        return;
    m_name = name;
    Q_EMIT changed();
}

CaptureMode PresetChoice::modeFor(const CameraDevice &device) const
{
    const ResolutionPreset *preset = presetNamed(m_name);
    // An empty mode stands for the default.
    if (!preset || device.isNetwork())
        return {};
    return m_modeOfSize ? m_modeOfSize(QSize(preset->width, preset->height)) : CaptureMode{};
}

} // namespace camloom
