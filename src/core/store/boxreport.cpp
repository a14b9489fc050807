/*
 * Turns the damage and the unreadable entries collected in a report into text lines for people,
 * all damaged stretches first and the unreadable entries after them, so the lines are not in
 * offset order across the two groups.
 */
#include "boxreport.h"

#include <QDir>

namespace camloom {

QStringList BoxReport::lines() const
{
    const QString file = QDir::toNativeSeparators(dataPath);
    QStringList out;
    for (const BoxCodec::Damage &d : damage) {
        // toEnd decides what length means: the bytes left up to the end, or the distance to the
        // next good frame. With offset 100 and length 28, the second form names offset 128.
        if (d.toEnd)
            out.append(QStringLiteral("%1: bad frame at offset %2 (%3); no good frame follows in the last %4 "
                                      "bytes.")
                           .arg(file)
                           .arg(d.offset)
                           .arg(d.reason)
                           .arg(d.length));
        else
            out.append(QStringLiteral(
                           "%1: bad frame at offset %2 (%3); the next good frame is %4 bytes on, at offset "
                           "%5.")
                           .arg(file)
                           .arg(d.offset)
                           .arg(d.reason)
                           .arg(d.length)
                           .arg(d.offset + d.length));
    }
    for (const BoxCodec::Unreadable &u : unreadable)
        out.append(QStringLiteral("%1: skipped an unreadable entry at offset %2: %3")
                       .arg(file)
                       .arg(u.offset)
                       .arg(u.reason));
    return out;
}

} // namespace camloom
