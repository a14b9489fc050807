#include "boxfile.h"

#include "boxio.h"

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

void printLine(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool exists(const QString &path)
{
    struct stat st;
    return ::stat(native(path).constData(), &st) == 0;
}

} // namespace

BoxFile::BoxFile(const QString &folder, const QString &name, BoxIo *io)
    : m_folder(folder), m_name(name.toLower()), m_io(io)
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
            .arg(what, QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(code))));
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

BoxResult BoxFile::chooseDataFile()
{
    if (exists(dataPath())) {
        if (exists(compactionPath()) && m_io->remove(native(compactionPath())) != 0)
            return ioError(QStringLiteral("delete"), compactionPath());
        return {};
    }
    if (exists(compactionPath())) {
        printLine("Restoring compacted file.");
        if (m_io->rename(native(compactionPath()), native(dataPath())) != 0)
            return ioError(QStringLiteral("restore"), compactionPath());
    }
    return {};
}

BoxResult BoxFile::open(const std::function<void(BoxCodec::Frame &&)> &onFrame)
{
    if (m_folder.isEmpty())
        return BoxResult::failure(BoxResult::Error::Io,
                                  QStringLiteral("There is no documents folder to keep settings in."));
    if (!QDir().mkpath(m_folder)) {
        errno = exists(m_folder) ? ENOTDIR : EACCES;
        return ioError(QStringLiteral("create the folder"), m_folder);
    }
    // The lock comes first: choosing the data file may delete or rename files, which must never happen
    // under a process that has the box open.
    if (BoxResult r = takeLock(); !r.ok())
        return r;
    auto fail = [this](BoxResult result) {
        close(true);
        return result;
    };
    if (BoxResult r = chooseDataFile(); !r.ok())
        return fail(r);

    m_dataFd = m_io->open(native(dataPath()), O_RDWR | O_CREAT, FileMode);
    if (m_dataFd < 0)
        return fail(ioError(QStringLiteral("open"), dataPath()));
    struct stat st;
    if (::fstat(m_dataFd, &st) != 0)
        return fail(ioError(QStringLiteral("read"), dataPath()));
    QByteArray data(qsizetype(st.st_size), Qt::Uninitialized);
    const qint64 got = m_io->readAt(m_dataFd, data.data(), data.size(), 0);
    if (got < 0)
        return fail(ioError(QStringLiteral("read"), dataPath()));
    data.truncate(got);

    m_index.clear();
    m_stale = 0;
    const BoxCodec::Scan scan = BoxCodec::scan(data, [&](BoxCodec::Frame &&frame) {
        record(frame.key, frame.deletion, frame.offset, frame.length);
        onFrame(std::move(frame));
    });
    if (!scan.error.ok())
        return fail(scan.error);
    m_end = scan.goodLength;
    if (scan.damaged) {
        printLine("Recovering corrupted box.");
        if (m_io->truncate(m_dataFd, m_end) != 0)
            return fail(ioError(QStringLiteral("repair"), dataPath()));
    }
    return {};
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
    BoxResult folderSync;
    if (m_io->syncFolder(native(m_folder)) != 0)
        folderSync = ioError(QStringLiteral("sync the folder"), m_folder);
    m_io->close(m_dataFd);
    m_dataFd = fd;
    qint64 offset = 0;
    for (const Live &entry : live) {
        m_index[entry.key] = {offset, entry.at.length};
        offset += entry.at.length;
    }
    m_end = offset;
    m_stale = 0;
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
