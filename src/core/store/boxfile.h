#pragma once

#include "boxcodec.h"
#include "boxkey.h"
#include "boxresult.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace camloom {

class BoxIo;

// The files of one box: the data file N.box, the compaction file N.boxc and the lock file N.lock.
// Keeps where each live key's frame sits in the data file and how many frames are stale, appends
// frames and compacts. Not thread-safe: one thread at a time (the box's writer thread, after open).
class BoxFile
{
public:
    static constexpr int CompactionStaleFrames = 60;
    static constexpr double CompactionStaleRatio = 0.15;

    struct Written
    {
        BoxKey key;
        bool deletion = false;
        quint32 length = 0;
    };

    BoxFile(const QString &folder, const QString &name, BoxIo *io);
    ~BoxFile(); // closes the files and lets go of the lock; the lock file stays
    BoxFile(const BoxFile &) = delete;
    BoxFile &operator=(const BoxFile &) = delete;

    // Takes the lock, picks the data file, reads it and repairs a damaged tail. Every frame read is handed
    // to onFrame in file order. On failure nothing stays open and the data file is as it was.
    BoxResult open(const std::function<void(BoxCodec::Frame &&)> &onFrame);

    // Appends the encoded frames of one request with a single write. On failure the file is cut back to
    // where it ended before, so the next append starts at the same place.
    BoxResult append(const QByteArray &bytes, const QList<Written> &frames);
    bool compactionDue() const;
    // Rewrites the live frames, byte for byte and in file order, into N.boxc, syncs it, renames it over
    // N.box and syncs the folder. A failure before the rename leaves the old data file in use.
    BoxResult compact();
    void close(bool removeLockFile);

    bool isOpen() const { return m_dataFd >= 0; }
    QString dataPath() const;
    QString compactionPath() const;
    QString lockPath() const;
    qint64 end() const { return m_end; }
    int staleFrames() const { return m_stale; }
    int liveFrames() const { return int(m_index.size()); }

private:
    struct Position
    {
        qint64 offset = 0;
        quint32 length = 0;
    };

    BoxResult ioError(const QString &what, const QString &path) const;
    BoxResult takeLock();
    BoxResult chooseDataFile();
    void record(const BoxKey &key, bool deletion, qint64 offset, quint32 length);

    QString m_folder;
    QString m_name;
    BoxIo *m_io;
    int m_dataFd = -1;
    int m_lockFd = -1;
    qint64 m_end = 0;
    int m_stale = 0;
    QHash<BoxKey, Position> m_index;
};

} // namespace camloom
