/*
 * Works out which recordings to delete from the values passed in, without touching the disk or the
 * clock. Candidates are put in one order, then three passes take from its front: age, cap, free
 * space. All passes share the running totals, so space won by one counts for the next.
 */
#include "retentionplan.h"

#include <algorithm>

namespace camloom {

RetentionPlan RetentionPlan::make(const QList<RecordedFile> &files, const QSet<QString> &busy,
                                  const DiskSpace &disk, const RetentionRules &rules, const QDateTime &now)
{
    RetentionPlan plan;
    plan.floor = rules.floor(disk);
    // Candidates in the order they go: continuous files oldest first, then the others when allowed.
    QList<const RecordedFile *> order;
    // The lists hold pointers into files, which must stay unchanged until the plan is done.
    for (const RecordedFile &file : files)
        if (!busy.contains(file.path) && file.kind == RecordedFile::Kind::Continuous)
            order.append(&file);
    const auto byStart = [](const RecordedFile *a, const RecordedFile *b) { return a->start < b->start; };
    std::stable_sort(order.begin(), order.end(), byStart);
    if (rules.alsoOthers) {
        QList<const RecordedFile *> others;
        for (const RecordedFile &file : files)
            if (!busy.contains(file.path) && file.kind != RecordedFile::Kind::Continuous)
                others.append(&file);
        std::stable_sort(others.begin(), others.end(), byStart);
        order += others;
    }
    // Busy files count here although they cannot be taken, so the cap pass may run out of
    // candidates while still above the cap.
    qint64 kept = 0; // what the kept files that count against the cap take
    for (const RecordedFile &file : files)
        if (file.kind == RecordedFile::Kind::Continuous || rules.alsoOthers)
            kept += file.size;

    // A keepDays of 0 or less acts as 1, so a wrong setting cannot empty the folder by age.
    const QDateTime oldest = now.addDays(-qMax(1, rules.keepDays));
    const auto take = [&](const RecordedFile *file) {
        plan.remove.append(file->path);
        plan.freed += file->size;
        kept -= file->size;
    };
    // By age first, whatever the disk; what stays keeps its order.
    QList<const RecordedFile *> rest;
    for (const RecordedFile *file : std::as_const(order)) {
        if (file->start < oldest)
            take(file);
        else
            rest.append(file);
    }
    const qint64 cap = rules.cap(disk);
    const qint64 wanted = rules.resumeAt(disk);
    qsizetype next = 0;
    // A 500 GB disk without a set cap allows 100 GB: with 103 GB kept in 2 GB files, two go and 99
    // GB stay.
    while (next < rest.size() && disk.known() && kept > cap)
        take(rest.at(next++));
    // Goes on at the same index, so no file is taken twice.
    while (next < rest.size() && disk.known() && disk.free + plan.freed < wanted)
        take(rest.at(next++));
    plan.belowFloor = disk.known() && disk.free + plan.freed < plan.floor;
    return plan;
}

} // namespace camloom
