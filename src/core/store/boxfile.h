#pragma once

#include "boxcodec.h"
#include "boxkey.h"
#include "boxreport.h"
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

    enum class Access { ReadWrite, ReadOnly };

    BoxFile(const QString &folder, const QString &name, BoxIo *io, Access access = Access::ReadWrite);
    ~BoxFile(); // closes the files and lets go of the lock; the lock file stays
    BoxFile(const BoxFile &) = delete;
    BoxFile &operator=(const BoxFile &) = delete;

    // Takes the lock, picks the data file and reads it, handing every readable frame to onFrame in file
    // order; frames that cannot be read are passed over. Damage is repaired: the file as it was is first
    // kept as a damaged copy beside it, then rewritten with every good frame, in its order, and nothing
    // else. On failure nothing stays open and the data file is as it was.
    //
    // Read-only, nothing on disk changes: no folder, lock or data file is made, a lone compaction file is
    // read where the data file is missing, damage is only reported, and the shared lock taken while
    // reading still refuses a box that another process has open. Nothing stays open afterwards.
    BoxResult open(const std::function<void(BoxCodec::Frame &&)> &onFrame);
    // What the open found and did.
    const BoxReport &report() const { return m_report; }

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
    BoxResult takeSharedLock();
    BoxResult chooseDataFile();
    BoxResult readData(QByteArray &data);
    BoxResult repair(const QByteArray &data);
    // Writes bytes to N.boxc, syncs it and renames it over N.box, then appends to the new file. replaced
    // says whether the rename happened: a failure after it (syncing the folder) still leaves the new file
    // in use.
    BoxResult replaceData(const QByteArray &bytes, bool &replaced);
    void printReport() const;
    void record(const BoxKey &key, bool deletion, qint64 offset, quint32 length);

    QString m_folder;
    QString m_name;
    BoxIo *m_io;
    Access m_access;
    int m_dataFd = -1;
    int m_lockFd = -1;
    qint64 m_end = 0;
    int m_stale = 0;
    int m_unreadable = 0;          // frames in the file that could not be read: a compaction would drop them
    bool m_unreadableKept = false; // a copy of the file with them in was made
    QHash<BoxKey, Position> m_index;
    BoxReport m_report;
};

} // namespace camloom
