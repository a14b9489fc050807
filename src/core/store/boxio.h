#pragma once

#include <QByteArray>

namespace camloom {

// The file calls a box makes, one virtual function each, so a test can make any one of them fail (or
// stop the process) at a chosen moment. The default implementation calls POSIX directly. Calls return
// what POSIX returns (-1 on failure with errno set).
class BoxIo
{
public:
    virtual ~BoxIo();

    virtual int open(const QByteArray &path, int flags, int mode);
    virtual int close(int fd);
    // Reads or writes all of size bytes at offset, retrying short transfers; -1 on failure. A read that
    // meets the end of the file returns the bytes it got.
    virtual qint64 readAt(int fd, char *data, qint64 size, qint64 offset);
    virtual qint64 writeAt(int fd, const char *data, qint64 size, qint64 offset);
    virtual int sync(int fd);
    virtual int truncate(int fd, qint64 length);
    virtual int rename(const QByteArray &from, const QByteArray &to);
    virtual int remove(const QByteArray &path);
    virtual int lock(int fd);       // exclusive, non-blocking
    virtual int lockShared(int fd); // shared, non-blocking
    virtual int unlock(int fd);
    // Makes a rename inside the folder durable.
    virtual int syncFolder(const QByteArray &path);

    // The process-wide plain implementation.
    static BoxIo *standard();
};

} // namespace camloom
