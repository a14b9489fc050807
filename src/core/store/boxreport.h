#pragma once

#include "boxcodec.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace camloom {

// What opening a box found wrong with its data file, and what it did about it.
struct BoxReport
{
    QString dataPath;
    QList<BoxCodec::Damage> damage;
    QList<BoxCodec::Unreadable> unreadable;
    QString damagedCopy; // where the file was kept before it was repaired; empty when it was not

    bool isClean() const { return damage.isEmpty() && unreadable.isEmpty(); }
    // One line per damaged stretch and per unreadable frame, each naming the file and the offset.
    QStringList lines() const;
};

} // namespace camloom
