/*
 * Passes a box's file calls on to POSIX, leaving errno describing the failure because BoxFile
 * builds its error results from it. Transfers loop until the requested range is done or cannot go
 * on, and opening, transferring and locking start again when a signal interrupts them. Each
 * transfer carries its own offset, so the descriptor's file position plays no part.
 */
#include "boxio.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace camloom {

BoxIo::~BoxIo() = default;

int BoxIo::open(const QByteArray &path, int flags, int mode)
{
    int fd;
    do {
        // O_CLOEXEC keeps programs started by this process from inheriting the descriptor, and
        // with it a lock held through flock.
        fd = ::open(path.constData(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int BoxIo::close(int fd)
{
    // Not repeated on EINTR: the descriptor may already be released, and a second close could hit
    // one that another thread has just opened.
    return ::close(fd);
}

qint64 BoxIo::readAt(int fd, char *data, qint64 size, qint64 offset)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

qint64 BoxIo::writeAt(int fd, const char *data, qint64 size, qint64 offset)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so one is supplied here; trying again could
            // loop forever.
            if (n == 0)
                errno = EIO;
            return -1;
        }
        done += n;
    }
    return done;
}

int BoxIo::sync(int fd)
{
#if defined(__APPLE__)
    // fsync on macOS leaves data in the drive's cache; F_FULLFSYNC is what makes it durable.
    if (::fcntl(fd, F_FULLFSYNC) == 0)
        return 0;
#endif
    return ::fsync(fd);
}

int BoxIo::truncate(int fd, qint64 length)
{
    return ::ftruncate(fd, off_t(length));
}

int BoxIo::rename(const QByteArray &from, const QByteArray &to)
{
    return ::rename(from.constData(), to.constData());
}

int BoxIo::remove(const QByteArray &path)
{
    return ::unlink(path.constData());
}

int BoxIo::lock(int fd)
{
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r < 0 && errno == EINTR);
    return r;
}

int BoxIo::lockShared(int fd)
{
    int r;
    do {
        r = ::flock(fd, LOCK_SH | LOCK_NB);
    } while (r < 0 && errno == EINTR);
    return r;
}

int BoxIo::unlock(int fd)
{
    return ::flock(fd, LOCK_UN);
}

int BoxIo::syncFolder(const QByteArray &path)
{
    const int fd = open(path, O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0)
        return -1;
    const int r = sync(fd);
    // Closing may overwrite errno, which the caller needs from the sync.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return r;
}

BoxIo *BoxIo::standard()
{
    static BoxIo io;
    return &io;
}

} // namespace camloom
