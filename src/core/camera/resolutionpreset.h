#pragma once

#include <QList>
#include <QString>

namespace camloom {

// Named resolutions shown in the Camera tab. Capture sizes are fixed elsewhere; nothing reads these back.
struct ResolutionPreset
{
    QString name;
    int width = 0;
    int height = 0;

    QString label() const;
    QString toString() const { return label(); }

    static const QList<ResolutionPreset> &all();
};

} // namespace camloom
