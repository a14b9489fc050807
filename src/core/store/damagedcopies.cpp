/*
 * Keeps copies of a damaged file in its own folder, named after the file, the time and a counter
 * for copies of the same second. keep writes given bytes to a new file, while moveAside renames
 * the file itself; both start at the suffix from firstFreeSuffix, sync the folder, report the path
 * and then prune all but the newest Kept copies. list takes the order from the names alone, so
 * nameFor, the pattern in list and its sort must change together.
 */
#include "damagedcopies.h"

#include "boxio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

namespace camloom {

namespace {

// Only the owner may read or write a copy, as it holds the box's data.
constexpr int FileMode = 0600;
// Names tried before giving up: past this many taken names something else is wrong.
constexpr int MaxAttempts = 100;

QString infix(const QString &file)
{
    return QFileInfo(file).fileName() + QStringLiteral(".damaged-");
}

BoxResult failure(const QString &what, const QString &path, int code)
{
    return BoxResult::failure(
        BoxResult::Error::Io,
        QStringLiteral("Could not %1 %2: %3")
            .arg(what, QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(code))),
        path);
}

bool taken(const QString &path)
{
    struct stat st;
    // lstat looks at a link itself, so a symbolic link to nowhere still counts as a taken name.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

int DamagedCopies::firstFreeSuffix(const QString &file, const QDateTime &now)
{
    // Past the highest suffix of this second, even where a lower one is free again: a copy must sort as
    // newer than every copy there is.
    const QString stamp = QFileInfo(nameFor(file, now, 1)).fileName();
    int highest = 0;
    for (const QString &path : list(file)) {
        const QString name = QFileInfo(path).fileName();
        if (name == stamp)
            highest = std::max(highest, 1);
        else if (name.startsWith(stamp + QLatin1Char('-')))
            highest = std::max(highest, name.mid(stamp.size() + 1).toInt());
    }
    return highest + 1;
}

QString DamagedCopies::nameFor(const QString &file, const QDateTime &now, int attempt)
{
    QString name = file + QStringLiteral(".damaged-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // The first copy of a second gets no suffix; list reads that absence back as 1.
    if (attempt > 1)
        name += QLatin1Char('-') + QString::number(attempt);
    return name;
}

BoxResult DamagedCopies::keep(const QString &file, const QByteArray &bytes, BoxIo *io, QString *copy,
                              const QDateTime &now)
{
    const int first = firstFreeSuffix(file, now);
    for (int attempt = first; attempt < first + MaxAttempts; ++attempt) {
        const QString path = nameFor(file, now, attempt);
        const QByteArray native = QFile::encodeName(path);
        // O_EXCL: never write over anything, whatever may have appeared under the name meanwhile.
        const int fd = io->open(native, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, FileMode);
        // Something list leaves out, such as a folder or a link, can hold the name, so the next
        // one is tried. Other errors end the search.
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return failure(QStringLiteral("keep a copy of the damaged file as"), path, errno);
        // A short write counts as failure, and the sync must succeed before the copy is reported
        // as kept.
        const bool written =
            io->writeAt(fd, bytes.constData(), bytes.size(), 0) == bytes.size() && io->sync(fd) == 0;
        // Saved here because close and remove may overwrite errno.
        const int code = errno;
        io->close(fd);
        if (!written) {
            // A partial file left behind would be listed as a copy and could push out a complete
            // one when pruning.
            io->remove(native);
            return failure(QStringLiteral("keep a copy of the damaged file as"), path, code);
        }
        io->syncFolder(QFile::encodeName(QFileInfo(file).absolutePath()));
        if (copy)
            *copy = path;
        // Older copies go only once the new one is in place, so a failed attempt costs none of
        // them.
        prune(file, io);
        return {};
    }
    return failure(QStringLiteral("find a free name for a copy of"), file, EEXIST);
}

BoxResult DamagedCopies::moveAside(const QString &file, BoxIo *io, QString *copy, const QDateTime &now)
{
    const int first = firstFreeSuffix(file, now);
    for (int attempt = first; attempt < first + MaxAttempts; ++attempt) {
        const QString path = nameFor(file, now, attempt);
        // A POSIX rename replaces an existing target without an error, so unlike the exclusive
        // open in keep it cannot report a taken name.
        if (taken(path))
            continue;
        if (io->rename(QFile::encodeName(file), QFile::encodeName(path)) != 0)
            return failure(QStringLiteral("move aside"), file, errno);
        io->syncFolder(QFile::encodeName(QFileInfo(file).absolutePath()));
        if (copy)
            *copy = path;
        prune(file, io);
        return {};
    }
    return failure(QStringLiteral("find a free name to move aside"), file, EEXIST);
}

QStringList DamagedCopies::list(const QString &file)
{
    // The time in the name is when the copy was made (a file moved aside keeps its old modification
    // time), so the names give the order. Names of another form are not ours and are left alone.
    static const QRegularExpression stampForm(QStringLiteral("^(\\d{8}-\\d{6})(?:-(\\d+))?$"));
    const QString prefix = infix(file);
    struct Copy
    {
        QString path;
        QString stamp;
        int suffix;
    };
    QList<Copy> copies;
    const QDir folder = QFileInfo(file).absoluteDir();
    for (const QString &name : folder.entryList(QDir::Files | QDir::System | QDir::Hidden)) {
        if (!name.startsWith(prefix))
            continue;
        const QRegularExpressionMatch match = stampForm.match(QStringView(name).mid(prefix.size()));
        if (!match.hasMatch())
            continue;
        const QString path = folder.filePath(name);
        // isFile follows links, so a link to a regular file needs the second test to be left out.
        if (!QFileInfo(path).isFile() || QFileInfo(path).isSymLink())
            continue;
        copies.append({path, match.captured(1), match.hasCaptured(2) ? match.captured(2).toInt() : 1});
    }
    std::sort(copies.begin(), copies.end(), [](const Copy &a, const Copy &b) {
        // Newest first. Stamps have a fixed width, so comparing them as text follows the time;
        // suffixes are compared as numbers, which puts 10 ahead of 9.
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.suffix > b.suffix;
    });
    QStringList paths;
    for (const Copy &c : copies)
        paths.append(c.path);
    return paths;
}

void DamagedCopies::prune(const QString &file, BoxIo *io)
{
    const QStringList copies = list(file);
    // The list starts with the newest, so everything from index Kept on is older than the copies
    // that stay; with Kept copies or fewer nothing is removed.
    for (qsizetype i = Kept; i < copies.size(); ++i)
        io->remove(QFile::encodeName(copies[i]));
}

} // namespace camloom
