#pragma once

#include <QHash>
#include <QMetaType>
#include <QString>

namespace camloom {

// One audio input or output. Equal by id only, like a camera device.
class AudioDevice
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(bool isInput MEMBER isInput CONSTANT)
    Q_PROPERTY(bool isOutput MEMBER isOutput CONSTANT)

public:
    QString id;
    QString name;
    bool isInput = false;
    bool isOutput = false;

    // "AudioDevice(<id>: <name>)"
    QString toString() const;

    friend bool operator==(const AudioDevice &a, const AudioDevice &b) { return a.id == b.id; }
};

inline size_t qHash(const AudioDevice &device, size_t seed = 0)
{
    return qHash(device.id, seed);
}

} // namespace camloom

Q_DECLARE_METATYPE(camloom::AudioDevice)
