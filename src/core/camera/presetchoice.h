#pragma once

#include "camera/device/capturemode.h"

#include <QObject>
#include <QString>

#include <functional>

namespace camloom {

class CameraDevice;

// The resolution preset chosen in the Camera tab: the capture mode of every camera that has no mode of
// its own. A camera's own mode wins; a camera that refuses the preset's size falls back to the default
// as it does for any mode; network cameras send what they are set up to send and are left alone.
class PresetChoice : public QObject
{
    Q_OBJECT
    // The chosen preset's name ("1080p"), or "" for none.
    Q_PROPERTY(QString name READ name NOTIFY changed)

public:
    // modeOfSize turns a preset's size into what this machine's cameras are asked for; load and save keep
    // the choice between runs; either may be empty.
    PresetChoice(std::function<CaptureMode(QSize)> modeOfSize, std::function<QString()> load,
                 std::function<void(const QString &)> save, QObject *parent = nullptr);

    QString name() const { return m_name; }
    // Reads the kept choice (once the settings are open).
    void load();
    // Chooses the preset of that name; choosing the chosen one again, or an unknown name, clears it.
    Q_INVOKABLE void choose(const QString &name);

    // The mode a camera without one of its own is asked for: the preset's size, or the default.
    CaptureMode modeFor(const CameraDevice &device) const;

Q_SIGNALS:
    void changed();

private:
    void set(const QString &name);

    std::function<CaptureMode(QSize)> m_modeOfSize;
    std::function<QString()> m_load;
    std::function<void(const QString &)> m_save;
    QString m_name;
};

} // namespace camloom
