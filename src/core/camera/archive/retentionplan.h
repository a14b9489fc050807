#pragma once

#include "freespace.h"
#include "recordedfile.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

namespace camloom {

// How long recordings are kept and how much of the disk they may take.
struct RetentionRules
{
    static constexpr qint64 GB = qint64(1024) * 1024 * 1024;

    int keepDays = 7;
    // The most continuous files may take; 0: a fifth of the disk.
    qint64 capBytes = 0;
    // Manual and motion recordings go too (oldest first, after the continuous ones), by age and the cap.
    bool alsoOthers = false;
    // Recording stops while less than the larger of these is free.
    qint64 floorBytes = GB;
    double floorShare = 0.05;

    qint64 cap(const DiskSpace &disk) const { return capBytes > 0 ? capBytes : disk.total / 5; }
    qint64 floor(const DiskSpace &disk) const
    {
        return qMax(floorBytes, qint64(double(disk.total) * floorShare));
    }
    // Recording resumes once this much is free, a little above the floor, so it does not flap.
    qint64 resumeAt(const DiskSpace &disk) const { return floor(disk) + floor(disk) / 10; }
};

// What to delete now, and whether recording must stop.
struct RetentionPlan
{
    QStringList remove;
    qint64 freed = 0;
    // After the removals there is still less free than the floor.
    bool belowFloor = false;
    qint64 floor = 0;

    // files: as RecordingLayout::scan() gives them. busy: files being written, never removed (deleting an
    // open file frees nothing until it is closed). Continuous files go first, oldest first: those older
    // than the days kept, then while they take more than the cap, then while less than resumeAt() is free.
    static RetentionPlan make(const QList<RecordedFile> &files, const QSet<QString> &busy,
                              const DiskSpace &disk, const RetentionRules &rules, const QDateTime &now);
};

} // namespace camloom
