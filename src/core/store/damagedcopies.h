#pragma once

#include "boxresult.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace camloom {

class BoxIo;

// Copies of a damaged box file kept beside it, named "<file>.damaged-<local time>" (yyyyMMdd-HHmmss, and
// "-2", "-3", ... when that second is taken). Only the newest few of one file are kept.
class DamagedCopies
{
public:
    static constexpr int Kept = 3;

    // Writes bytes (the file as it was read) to a new copy beside file and syncs it, then deletes all but
    // the newest Kept copies. Nothing is left behind on failure.
    static BoxResult keep(const QString &file, const QByteArray &bytes, BoxIo *io, QString *copy = nullptr,
                          const QDateTime &now = QDateTime::currentDateTime());
    // Renames file to a new copy name, then deletes all but the newest Kept copies.
    static BoxResult moveAside(const QString &file, BoxIo *io, QString *copy = nullptr,
                               const QDateTime &now = QDateTime::currentDateTime());
    // The copies of file, newest first.
    static QStringList list(const QString &file);

private:
    static int firstFreeSuffix(const QString &file, const QDateTime &now);
    static QString nameFor(const QString &file, const QDateTime &now, int attempt);
    static void prune(const QString &file, BoxIo *io);
};

} // namespace camloom
