#pragma once

#include "audiodevice.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace camloom {

// The audio choices the Audio tab shows, replaced as a whole on every change.
class AudioState
{
    Q_GADGET
    Q_PROPERTY(QString selectedInputId READ selectedInput CONSTANT)
    Q_PROPERTY(QString selectedOutputId READ selectedOutput CONSTANT)
    Q_PROPERTY(double volume MEMBER volume CONSTANT)
    Q_PROPERTY(bool listenMode MEMBER listenMode CONSTANT)
    Q_PROPERTY(bool recordSound MEMBER recordSound CONSTANT)

public:
    QList<AudioDevice> inputDevices;
    QList<AudioDevice> outputDevices;
    std::optional<QString> selectedInputId;
    std::optional<QString> selectedOutputId;
    double volume = 1.0;
    bool listenMode = false;
    // Recordings take the selected microphone's sound along.
    bool recordSound = false;

    // Unset fields keep their value, so a selection can be replaced but never cleared.
    struct Changes
    {
        std::optional<QList<AudioDevice>> inputDevices = std::nullopt;
        std::optional<QList<AudioDevice>> outputDevices = std::nullopt;
        std::optional<QString> selectedInputId = std::nullopt;
        std::optional<QString> selectedOutputId = std::nullopt;
        std::optional<double> volume = std::nullopt;
        std::optional<bool> listenMode = std::nullopt;
        std::optional<bool> recordSound = std::nullopt;
    };
    AudioState copyWith(const Changes &changes) const;

    QString selectedInput() const { return selectedInputId.value_or(QString()); }
    QString selectedOutput() const { return selectedOutputId.value_or(QString()); }
};

} // namespace camloom

Q_DECLARE_METATYPE(camloom::AudioState)
