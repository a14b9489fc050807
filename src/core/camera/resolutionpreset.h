#pragma once

#include <QList>
#include <QString>

namespace camloom {

// Named resolutions offered in the Camera tab as the capture size of cameras without a mode of their own.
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
