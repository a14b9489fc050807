#include "boxfile.h"

#include "boxio.h"
#include "boxnotices.h"
#include "damagedcopies.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

namespace camloom {

namespace {

// Settings may come to hold credentials, so the files are the user's alone.
constexpr int FileMode = 0600;

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

bool exists(const QString &path)
{
    struct stat st;
    return ::stat(native(path).constData(), &st) == 0;
}

} // namespace

BoxFile::BoxFile(const QString &folder, const QString &name, BoxIo *io, Access access)
    : m_folder(folder), m_name(name.toLower()), m_io(io), m_access(access)
{
}

BoxFile::~BoxFile()
{
    close(false);
}

QString BoxFile::dataPath() const
{
    return m_folder + QLatin1Char('/') + m_name + QStringLiteral(".box");
}

QString BoxFile::compactionPath() const
{
    return m_folder + QLatin1Char('/') + m_name + QStringLiteral(".boxc");
}

QString BoxFile::lockPath() const
{
    return m_folder + QLatin1Char('/') + m_name + QStringLiteral(".lock");
}

BoxResult BoxFile::ioError(const QString &what, const QString &path) const
{
    const int code = errno;
    const bool locked = what == QLatin1String("lock") && (code == EWOULDBLOCK || code == EAGAIN);
    return BoxResult::failure(
        locked ? BoxResult::Error::Locked : BoxResult::Error::Io,
        QStringLiteral("Could not %1 %2: %3")
            .arg(what, QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(code))),
        path);
}

BoxResult BoxFile::takeLock()
{
    const QByteArray path = native(lockPath());
    // Whoever closes a box deletes its lock file, so a lock taken on a file that was deleted meanwhile
    // guards nothing: check that the locked file is still the one the name points to.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = m_io->open(path, O_WRONLY | O_CREAT | O_TRUNC, FileMode);
        if (fd < 0)
            return ioError(QStringLiteral("open"), lockPath());
        if (m_io->lock(fd) != 0) {
            BoxResult error = ioError(QStringLiteral("lock"), lockPath());
            m_io->close(fd);
            return error;
        }
        struct stat held;
        struct stat named;
        if (::fstat(fd, &held) == 0 && ::stat(path.constData(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            m_lockFd = fd;
            return {};
        }
        m_io->close(fd);
    }
    errno = EWOULDBLOCK;
    return ioError(QStringLiteral("lock"), lockPath());
}

BoxResult BoxFile::takeSharedLock()
{
    // No lock file means nobody has the box open; a reader does not make one.
    const int fd = m_io->open(native(lockPath()), O_RDONLY | O_NONBLOCK, 0);
    if (fd < 0)
        return {};
    if (m_io->lockShared(fd) != 0) {
        BoxResult error = ioError(QStringLiteral("lock"), lockPath());
        m_io->close(fd);
        return error;
    }
    m_lockFd = fd;
    return {};
}

BoxResult BoxFile::chooseDataFile()
{
    if (exists(dataPath())) {
        if (exists(compactionPath()) && m_io->remove(native(compactionPath())) != 0)
            return ioError(QStringLiteral("delete"), compactionPath());
        return {};
    }
    if (exists(compactionPath())) {
        BoxNotices::print(QStringLiteral("Restoring compacted file."));
        if (m_io->rename(native(compactionPath()), native(dataPath())) != 0)
            return ioError(QStringLiteral("restore"), compactionPath());
    }
    return {};
}

BoxResult BoxFile::readData(QByteArray &data)
{
    const bool readOnly = m_access == Access::ReadOnly;
    QString path = dataPath();
    if (readOnly && !exists(path) && exists(compactionPath()))
        path = compactionPath();
    // Non-blocking, so that a FIFO under the name cannot hold the open up.
    m_dataFd = m_io->open(native(path), (readOnly ? O_RDONLY : O_RDWR | O_CREAT) | O_NONBLOCK, FileMode);
    if (m_dataFd < 0)
        return ioError(QStringLiteral("open"), path);
    struct stat st;
    if (::fstat(m_dataFd, &st) != 0)
        return ioError(QStringLiteral("read"), path);
    if (!S_ISREG(st.st_mode))
        return BoxResult::failure(
            BoxResult::Error::Io,
            QStringLiteral("Could not open %1: it is not a regular file").arg(QDir::toNativeSeparators(path)),
            path);
    data = QByteArray(qsizetype(st.st_size), Qt::Uninitialized);
    const qint64 got = m_io->readAt(m_dataFd, data.data(), data.size(), 0);
    if (got < 0)
        return ioError(QStringLiteral("read"), path);
    data.truncate(got);
    return {};
}

BoxResult BoxFile::open(const std::function<void(BoxCodec::Frame &&)> &onFrame)
{
    const bool readOnly = m_access == Access::ReadOnly;
    m_report = BoxReport{dataPath(), {}, {}, {}};
    if (m_folder.isEmpty())
        return BoxResult::failure(BoxResult::Error::Io,
                                  QStringLiteral("There is no documents folder to keep settings in."));
    if (!readOnly && !QDir().mkpath(m_folder)) {
        errno = exists(m_folder) ? ENOTDIR : EACCES;
        return ioError(QStringLiteral("create the folder"), m_folder);
    }
    // The lock comes first: choosing the data file may delete or rename files, which must never happen
    // under a process that has the box open.
    if (BoxResult r = readOnly ? takeSharedLock() : takeLock(); !r.ok())
        return r;
    auto fail = [this](BoxResult result) {
        close(m_access == Access::ReadWrite);
        return result;
    };
    if (!readOnly) {
        if (BoxResult r = chooseDataFile(); !r.ok())
            return fail(r);
    }
    QByteArray data;
    if (BoxResult r = readData(data); !r.ok())
        return fail(r);

    // Frames are indexed once the scan is done: a repair moves every frame behind damaged bytes.
    struct Read
    {
        BoxKey key;
        bool deletion;
        qint64 offset;
        quint32 length;
    };
    QList<Read> read;
    const BoxCodec::Scan scan = BoxCodec::scan(data, [&](BoxCodec::Frame &&frame) {
        read.append({frame.key, frame.deletion, frame.offset, frame.length});
        onFrame(std::move(frame));
    });
    m_report.damage = scan.damage;
    m_report.unreadable = scan.unreadable;
    if (readOnly) {
        close(false);
        return {};
    }

    m_end = data.size();
    if (scan.damaged()) {
        if (BoxResult r = repair(data); !r.ok())
            return fail(r);
    }
    printReport();

    m_index.clear();
    m_stale = 0;
    m_unreadable = int(scan.unreadable.size());
    qint64 cut = 0; // damaged bytes before the frame at hand
    auto damage = scan.damage.cbegin();
    for (const Read &frame : std::as_const(read)) {
        for (; damage != scan.damage.cend() && damage->offset < frame.offset; ++damage)
            cut += damage->length;
        record(frame.key, frame.deletion, frame.offset - cut, frame.length);
    }
    return {};
}

BoxResult BoxFile::repair(const QByteArray &data)
{
    BoxNotices::print(QStringLiteral("Recovering corrupted box."));
    if (BoxResult r = DamagedCopies::keep(dataPath(), data, m_io, &m_report.damagedCopy); !r.ok())
        return r;
    // A torn tail alone, the usual mark of a crash during an append, is cut off in place.
    if (m_report.damage.size() == 1 && m_report.damage.first().toEnd) {
        m_end = m_report.damage.first().offset;
        if (m_io->truncate(m_dataFd, m_end) != 0)
            return ioError(QStringLiteral("repair"), dataPath());
        return {};
    }
    QByteArray repaired;
    repaired.reserve(data.size());
    qint64 from = 0;
    for (const BoxCodec::Damage &d : std::as_const(m_report.damage)) {
        repaired.append(data.constData() + from, d.offset - from);
        from = d.offset + d.length;
    }
    repaired.append(data.constData() + from, data.size() - from);
    bool replaced = false;
    const BoxResult result = replaceData(repaired, replaced);
    // Once renamed, the repaired file is the one in use; an unsynced folder only means a crash could
    // bring the damaged file back, to be repaired again.
    return replaced ? BoxResult() : result;
}

void BoxFile::printReport() const
{
    for (const QString &line : m_report.lines())
        BoxNotices::print(line);
    if (!m_report.damagedCopy.isEmpty())
        BoxNotices::print(QStringLiteral("Kept a copy of the damaged file as %1.")
                              .arg(QDir::toNativeSeparators(m_report.damagedCopy)));
}

void BoxFile::record(const BoxKey &key, bool deletion, qint64 offset, quint32 length)
{
    if (deletion) {
        if (m_index.remove(key))
            ++m_stale;
        return;
    }
    auto it = m_index.find(key);
    if (it != m_index.end()) {
        ++m_stale;
        *it = {offset, length};
    } else {
        m_index.insert(key, {offset, length});
    }
}

BoxResult BoxFile::append(const QByteArray &bytes, const QList<Written> &frames)
{
    if (m_dataFd < 0)
        return BoxResult::failure(BoxResult::Error::Closed, QStringLiteral("Box has already been closed."));
    if (m_io->writeAt(m_dataFd, bytes.constData(), bytes.size(), m_end) != bytes.size()) {
        BoxResult error = ioError(QStringLiteral("write"), dataPath());
        // Whatever part reached the file would read as a torn frame; cut it so the file stays whole.
        m_io->truncate(m_dataFd, m_end);
        return error;
    }
    qint64 offset = m_end;
    for (const Written &frame : frames) {
        record(frame.key, frame.deletion, offset, frame.length);
        offset += frame.length;
    }
    m_end = offset;
    return {};
}

bool BoxFile::compactionDue() const
{
    if (m_stale <= CompactionStaleFrames)
        return false;
    return m_index.isEmpty() || double(m_stale) / double(m_index.size()) > CompactionStaleRatio;
}

BoxResult BoxFile::compact()
{
    if (m_dataFd < 0)
        return BoxResult::failure(BoxResult::Error::Closed, QStringLiteral("Box has already been closed."));
    if (m_stale == 0)
        return {};

    struct Live
    {
        BoxKey key;
        Position at;
    };
    QList<Live> live;
    live.reserve(m_index.size());
    qint64 total = 0;
    for (auto it = m_index.cbegin(); it != m_index.cend(); ++it) {
        live.append({it.key(), it.value()});
        total += it.value().length;
    }
    std::sort(live.begin(), live.end(),
              [](const Live &a, const Live &b) { return a.at.offset < b.at.offset; });

    QByteArray bytes(qsizetype(total), Qt::Uninitialized);
    qint64 filled = 0;
    for (const Live &entry : live) {
        const qint64 got = m_io->readAt(m_dataFd, bytes.data() + filled, entry.at.length, entry.at.offset);
        if (got < 0)
            return ioError(QStringLiteral("read"), dataPath());
        if (got != entry.at.length)
            return BoxResult::failure(BoxResult::Error::Io,
                                      QStringLiteral("Could not compact box: Unexpected EOF."));
        filled += got;
    }

    if (m_unreadable > 0 && !m_unreadableKept) {
        // The frames that could not be read are not copied: keep the file as it is, once, before they go.
        QByteArray whole(qsizetype(m_end), Qt::Uninitialized);
        if (m_io->readAt(m_dataFd, whole.data(), m_end, 0) != m_end)
            return ioError(QStringLiteral("read"), dataPath());
        QString copy;
        if (BoxResult r = DamagedCopies::keep(dataPath(), whole, m_io, &copy); !r.ok())
            return r;
        m_unreadableKept = true;
        BoxNotices::print(
            QStringLiteral("Kept a copy of %1 as %2 before compacting away %3 unreadable entries.")
                .arg(QDir::toNativeSeparators(dataPath()), QDir::toNativeSeparators(copy))
                .arg(m_unreadable));
    }

    bool replaced = false;
    const BoxResult result = replaceData(bytes, replaced);
    if (!replaced)
        return result;
    qint64 offset = 0;
    for (const Live &entry : live) {
        m_index[entry.key] = {offset, entry.at.length};
        offset += entry.at.length;
    }
    m_stale = 0;
    m_unreadable = 0;
    return result;
}

BoxResult BoxFile::replaceData(const QByteArray &bytes, bool &replaced)
{
    replaced = false;
    const QByteArray target = native(compactionPath());
    const int fd = m_io->open(target, O_RDWR | O_CREAT | O_TRUNC, FileMode);
    if (fd < 0)
        return ioError(QStringLiteral("create"), compactionPath());
    auto abandon = [&](BoxResult error) {
        m_io->close(fd);
        m_io->remove(target);
        return error;
    };
    if (m_io->writeAt(fd, bytes.constData(), bytes.size(), 0) != bytes.size())
        return abandon(ioError(QStringLiteral("write"), compactionPath()));
    if (m_io->sync(fd) != 0)
        return abandon(ioError(QStringLiteral("sync"), compactionPath()));
    if (m_io->rename(target, native(dataPath())) != 0)
        return abandon(ioError(QStringLiteral("rename"), compactionPath()));

    // From here the name points at the new file: keep writing to it whatever the folder sync says, since
    // the old file is no longer reachable by name.
    replaced = true;
    BoxResult folderSync;
    if (m_io->syncFolder(native(m_folder)) != 0)
        folderSync = ioError(QStringLiteral("sync the folder"), m_folder);
    m_io->close(m_dataFd);
    m_dataFd = fd;
    m_end = bytes.size();
    return folderSync;
}

void BoxFile::close(bool removeLockFile)
{
    if (m_dataFd >= 0) {
        m_io->close(m_dataFd);
        m_dataFd = -1;
    }
    if (m_lockFd >= 0) {
        // Deleting the lock file while still holding the lock keeps another process from locking the
        // old file in between.
        if (removeLockFile)
            m_io->remove(native(lockPath()));
        m_io->unlock(m_lockFd);
        m_io->close(m_lockFd);
        m_lockFd = -1;
    }
}

} // namespace camloom
