#pragma once

#include "boxkey.h"
#include "boxreport.h"
#include "boxresult.h"

#include <QFuture>
#include <QMutex>
#include <QString>
#include <QVariant>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <optional>

namespace camloom {

class BoxFile;
class BoxIo;
class SerialWorker;

// One write of a batch: a value to store, or no value to delete the key.
struct BoxWrite
{
    BoxKey key;
    std::optional<QVariant> value;
};

// A key-value box: an append-only file of checksummed frames, read whole at open and answered from
// memory afterwards. Writes change memory at once and reach the file on the box's own writer thread,
// strictly in the order they were asked for, so the caller's thread never waits on the disk. Appends are
// not synced: a crash of the program loses nothing the kernel already has, and after a crash of the
// machine the damaged tail is cut at the next open. A compaction, which replaces the whole file, is
// synced before and after its rename.
//
// The methods are meant for one owning thread; the futures finish on the writer thread.
class Box
{
public:
    struct Entry
    {
        QVariant value;
        quint8 type = 0; // the type byte the value was written with
    };

    struct Opened
    {
        std::shared_ptr<Box> box;
        BoxResult result;
        BoxReport report; // what was wrong with the data file (empty for a box that was open already)
    };

    // Opens the box N (lower-cased) in folder, creating the folder and an empty box as needed. A damaged
    // data file is repaired, after a copy of it was kept beside it; frames that cannot be read are
    // skipped. While the box stays open (any shared_ptr to it alive and close() not called), opening it
    // again in this process returns the same box; another process is refused by the lock. io stays the
    // caller's and must outlive the box; null means plain file calls.
    static Opened open(const QString &folder, const QString &name, BoxIo *io = nullptr);
    // Reads the box without changing anything on disk: damage is only reported, and every request to
    // change the box fails. A box that another process has open is refused as by open(). Never shared.
    static Opened openReadOnly(const QString &folder, const QString &name, BoxIo *io = nullptr);

    ~Box();
    Box(const Box &) = delete;
    Box &operator=(const Box &) = delete;

    QString name() const { return m_name; }
    QString dataPath() const;
    bool isOpen() const { return !m_closed; }
    bool isReadOnly() const { return m_readOnly; }

    QVariant get(const BoxKey &key, const QVariant &fallback = {}) const;
    std::optional<Entry> entry(const BoxKey &key) const;
    bool contains(const BoxKey &key) const;
    // Live keys: integers ascending, then texts in UTF-16 code unit order.
    QList<BoxKey> keys() const;
    qsizetype size() const;

    // Each request is one append of one frame per write. The future finishes once the frames are in the
    // file and any compaction they made due has run. A failed append takes the request's changes back out
    // of memory. A failed compaction does not fail the request (its frames are safely in the old file);
    // it is reported on stderr and tried again after the next write.
    QFuture<BoxResult> put(const BoxKey &key, const QVariant &value);
    QFuture<BoxResult> putAll(const QList<BoxWrite> &writes);
    // Deleting a key that has no entry writes nothing.
    QFuture<BoxResult> remove(const BoxKey &key);
    QFuture<BoxResult> compact();
    // Finishes after every request made before it.
    QFuture<BoxResult> flush();
    // Waits for earlier requests, closes the files, deletes the lock file. Later requests fail with
    // "Box has already been closed.".
    QFuture<BoxResult> close();

private:
    struct Undo
    {
        BoxKey key;
        std::optional<Entry> previous;
    };
    struct Pending
    {
        quint64 id = 0;
        QList<Undo> undo;
    };

    Box(const QString &registryKey, const QString &name, std::unique_ptr<BoxFile> file, bool readOnly);
    static Opened load(const QString &registryKey, const QString &folder, const QString &name, BoxIo *io,
                       bool readOnly);
    QFuture<BoxResult> enqueue(std::function<BoxResult()> job);
    void settle(quint64 id, bool succeeded);

    QString m_registryKey;
    QString m_name;
    bool m_readOnly = false;
    mutable QMutex m_mutex;
    std::map<BoxKey, Entry> m_entries;
    std::deque<Pending> m_pending;
    quint64 m_nextId = 1;
    std::atomic<bool> m_closed = false;
    std::unique_ptr<BoxFile> m_file;
    // Last, so it is joined before the members its jobs use go away.
    std::unique_ptr<SerialWorker> m_worker;
};

} // namespace camloom
