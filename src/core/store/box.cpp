/*
 * Keeps a key-value map in memory in step with an append-only file. load() replays the file's
 * frames into m_entries, from which the reads are answered. A write batch is encoded, applied to
 * the map under m_mutex and noted in m_pending with the entries it replaced; then its append is
 * queued on the worker. settle() later drops that note, or uses it to roll the batch back if the
 * append failed. The registry, under its own mutex, lets repeated open() calls share one box until
 * close() takes it out.
 */
#include "box.h"

#include "boxcodec.h"
#include "boxfile.h"
#include "boxio.h"
#include "serialworker.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPromise>

#include <cstdio>
#include <mutex>

namespace camloom {

namespace {

// Guards registry(); open(), close() and the destructor take it.
std::mutex registryMutex;
// Holds weak pointers, so being registered does not keep a box alive.
QHash<QString, std::weak_ptr<Box>> &registry()
{
    static QHash<QString, std::weak_ptr<Box>> boxes;
    return boxes;
}

// Gives a result that is known without the worker as a future that has already finished. The
// result has to be added before finish(), since a finished promise takes no more results.
QFuture<BoxResult> ready(const BoxResult &result)
{
    QPromise<BoxResult> promise;
    QFuture<BoxResult> future = promise.future();
    promise.start();
    promise.addResult(result);
    promise.finish();
    return future;
}

BoxResult closedError()
{
    return BoxResult::failure(BoxResult::Error::Closed, QStringLiteral("Box has already been closed."));
}

BoxResult readOnlyError()
{
    return BoxResult::failure(BoxResult::Error::ReadOnly, QStringLiteral("Box is open read-only."));
}

} // namespace

// The key joins the absolute, cleaned folder and the lower-cased name, so different spellings of
// one place meet in one box: on Unix, folder "/srv/data/" with name "Notes" gives
// "/srv/data/notes". An empty folder is not resolved against the working directory and gives
// "/notes".
Box::Opened Box::open(const QString &folder, const QString &name, BoxIo *io)
{
    const QString lowerName = name.toLower();
    const QString cleanFolder =
        folder.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString key = cleanFolder + QLatin1Char('/') + lowerName;

    // Held for the whole open, so a second open of the same box waits for the first and gets its box.
    std::lock_guard lock(registryMutex);
    // A closed box can still be referenced somewhere, so being alive is not enough to be handed
    // out again. When an open box is returned, the io passed to this call is not used.
    if (std::shared_ptr<Box> existing = registry().value(key).lock(); existing && existing->isOpen())
        return {existing, {}, {}};
    // A failed load is not registered, so the next open tries the file afresh. A successful one
    // replaces whatever stale entry the key still had.
    Opened opened = load(key, cleanFolder, lowerName, io, false);
    if (opened.box)
        registry().insert(key, opened.box);
    return opened;
}

// Passes a null registry key and never touches the registry, so each call builds a box of its own.
Box::Opened Box::openReadOnly(const QString &folder, const QString &name, BoxIo *io)
{
    const QString cleanFolder =
        folder.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    return load(QString(), cleanFolder, name.toLower(), io, true);
}

// Replays the frames in file order, the last one for a key deciding: a=1, b=2, a=3, delete b
// leaves just a=3. On failure the box is null, but the report is still passed on.
Box::Opened Box::load(const QString &registryKey, const QString &folder, const QString &name, BoxIo *io,
                      bool readOnly)
{
    auto file = std::make_unique<BoxFile>(folder, name, io ? io : BoxIo::standard(),
                                          readOnly ? BoxFile::Access::ReadOnly : BoxFile::Access::ReadWrite);
    // A file holds many frames per live key; a hash takes them cheaper than the ordered map, which is
    // filled once at the end.
    QHash<BoxKey, Entry> latest;
    const BoxResult result = file->open([&latest](BoxCodec::Frame &&frame) {
        if (frame.deletion)
            latest.remove(frame.key);
        else
            latest.insert(std::move(frame.key), Entry{std::move(frame.value), frame.type});
    });
    if (!result.ok())
        return {nullptr, result, file->report()};

    // Copied out now, because the next line moves the file into the box.
    BoxReport report = file->report();
    std::shared_ptr<Box> box(new Box(registryKey, name, std::move(file), readOnly));
    for (auto it = latest.begin(); it != latest.end(); ++it)
        box->m_entries.emplace(it.key(), std::move(it.value()));
    return {box, {}, std::move(report)};
}

Box::Box(const QString &registryKey, const QString &name, std::unique_ptr<BoxFile> file, bool readOnly)
    : m_registryKey(registryKey), m_name(name), m_readOnly(readOnly), m_file(std::move(file)),
      m_worker(std::make_unique<SerialWorker>())
{
}

// Resetting the worker first means its jobs, which use m_file and m_pending, are done before those
// members go.
Box::~Box()
{
    // Let queued writes land before the files close.
    m_worker.reset();
    std::lock_guard lock(registryMutex);
    // A read-only box has a null key, which matches nothing here, as registered keys contain a
    // slash.
    auto it = registry().find(m_registryKey);
    // This box's own weak pointer has expired by the time its destructor runs. One that has not
    // expired belongs to a newer box opened under the same key after close(), and must stay.
    if (it != registry().end() && it->expired())
        registry().erase(it);
}

QString Box::dataPath() const
{
    return m_file->dataPath();
}

// The fallback stands in for a missing key or a closed box. A stored null counts as found and is
// returned as null.
QVariant Box::get(const BoxKey &key, const QVariant &fallback) const
{
    const std::optional<Entry> found = entry(key);
    return found ? found->value : fallback;
}

// Returns a copy, so the caller keeps nothing that a later write or a rollback on the writer
// thread could change.
std::optional<Box::Entry> Box::entry(const BoxKey &key) const
{
    if (m_closed)
        return std::nullopt;
    QMutexLocker lock(&m_mutex);
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return std::nullopt;
    return it->second;
}

bool Box::contains(const BoxKey &key) const
{
    return entry(key).has_value();
}

QList<BoxKey> Box::keys() const
{
    QList<BoxKey> keys;
    if (m_closed)
        return keys;
    QMutexLocker lock(&m_mutex);
    keys.reserve(qsizetype(m_entries.size()));
    for (const auto &[key, entry] : m_entries)
        keys.append(key);
    return keys;
}

qsizetype Box::size() const
{
    if (m_closed)
        return 0;
    QMutexLocker lock(&m_mutex);
    return qsizetype(m_entries.size());
}

// A null value is still a value here: it is stored as an entry, unlike the missing value that
// remove() sends.
QFuture<BoxResult> Box::put(const BoxKey &key, const QVariant &value)
{
    const QList<BoxWrite> writes{{key, value}};
    return putAll(writes);
}

QFuture<BoxResult> Box::remove(const BoxKey &key)
{
    const QList<BoxWrite> writes{{key, std::nullopt}};
    return putAll(writes);
}

// Works in two passes: encode the whole batch, then change memory. A write that cannot be encoded
// therefore fails the request with neither the map nor the file touched.
QFuture<BoxResult> Box::putAll(const QList<BoxWrite> &writes)
{
    if (m_closed)
        return ready(closedError());
    if (m_readOnly)
        return ready(readOnlyError());

    QByteArray bytes;
    QList<BoxFile::Written> frames;
    QList<Entry> stored;
    frames.reserve(writes.size());
    QMutexLocker lock(&m_mutex);
    // Deletions of keys that have (or will have) no entry write nothing; track the batch's own effect.
    std::map<BoxKey, bool> present;
    // The batch's earlier writes win over the map. If "a" has no entry, {put a, delete a} writes
    // both frames, while {delete a, put a} writes the put alone.
    auto isPresent = [&](const BoxKey &key) {
        auto it = present.find(key);
        return it != present.end() ? it->second : m_entries.count(key) > 0;
    };
    QList<BoxWrite> effective;
    for (const BoxWrite &write : writes) {
        if (!write.value && !isPresent(write.key))
            continue;
        const qsizetype before = bytes.size();
        if (BoxResult r = BoxCodec::appendFrame(bytes, write.key, write.value); !r.ok())
            return ready(r);
        frames.append({write.key, !write.value, quint32(bytes.size() - before)});
        // Memory holds what a reader of the file gets back (a qint64 for an int, a BoxMap for a
        // QVariantMap, integers past 2^53 rounded), so nothing changes across a restart.
        Entry entry;
        BoxCodec::scan(QByteArrayView(bytes).sliced(before), [&entry](BoxCodec::Frame &&frame) {
            entry = {std::move(frame.value), frame.type};
        });
        stored.append(std::move(entry));
        present[write.key] = write.value.has_value();
        effective.append(write);
    }
    // Nothing but deletions of absent keys, or an empty batch: succeeds at once, without a pending
    // record or a job.
    if (effective.isEmpty())
        return ready({});

    // Ids follow the order of m_pending, and settle() expects jobs to finish in that same order.
    // This relies on requests coming from one thread, since the job is posted after the lock is
    // released.
    Pending pending{m_nextId++, {}};
    for (qsizetype i = 0; i < effective.size(); ++i) {
        const BoxWrite &write = effective[i];
        auto it = m_entries.find(write.key);
        // Records the entry as it is at this step, not before the batch. With a=1, a batch putting
        // 2 and then 3 records 1 and then 2.
        pending.undo.append(
            {write.key, it == m_entries.end() ? std::nullopt : std::optional<Entry>(it->second)});
        if (write.value)
            m_entries.insert_or_assign(write.key, stored[i]);
        else
            m_entries.erase(write.key);
    }
    const quint64 id = pending.id;
    m_pending.push_back(std::move(pending));
    // Released before posting, as the job locks the same mutex in settle().
    lock.unlock();

    return enqueue([this, bytes, frames, id] {
        const BoxResult result = m_file->append(bytes, frames);
        // Settled before the job returns, so once the future reports a failure, the rollback in
        // memory is complete.
        settle(id, result.ok());
        if (result.ok() && m_file->compactionDue()) {
            const BoxResult compaction = m_file->compact();
            if (!compaction.ok()) {
                std::fprintf(stderr, "Box %s was not compacted, will try again after the next write: %s\n",
                             qPrintable(m_name), qPrintable(compaction.message));
                std::fflush(stderr);
            }
        }
        return result;
    });
}

// Runs on the same queue as the appends, so it never overlaps one and sees the writes requested
// before it.
QFuture<BoxResult> Box::compact()
{
    if (m_closed)
        return ready(closedError());
    if (m_readOnly)
        return ready(readOnlyError());
    return enqueue([this] { return m_file->compact(); });
}

// The empty job finishes when its turn comes, after the jobs queued earlier. A read-only box
// accepts it too.
QFuture<BoxResult> Box::flush()
{
    if (m_closed)
        return ready(closedError());
    return enqueue([] { return BoxResult(); });
}

QFuture<BoxResult> Box::close()
{
    // The exchange lets just the first call through and turns away later requests before they can
    // be queued behind the closing job.
    if (m_closed.exchange(true))
        return ready(closedError());
    if (!m_readOnly) {
        std::lock_guard lock(registryMutex);
        registry().remove(m_registryKey);
    }
    return enqueue([this] {
        m_file->close(true);
        return BoxResult();
    });
}

QFuture<BoxResult> Box::enqueue(std::function<BoxResult()> job)
{
    // QPromise can be moved but not copied; sharing it keeps the closure copyable, as
    // std::function demands.
    auto promise = std::make_shared<QPromise<BoxResult>>();
    QFuture<BoxResult> future = promise->future();
    promise->start();
    m_worker->post([promise, job = std::move(job)] {
        promise->addResult(job());
        promise->finish();
    });
    return future;
}

// With a=1, request 1 puts 2 and request 2 puts 3, noting 1 and 2 as replaced. If request 1 fails,
// memory stays at 3 and request 2's note becomes 1; if request 2 fails as well, a returns to 1.
void Box::settle(quint64 id, bool succeeded)
{
    QMutexLocker lock(&m_mutex);
    Q_ASSERT(!m_pending.empty() && m_pending.front().id == id);
    Pending done = std::move(m_pending.front());
    m_pending.pop_front();
    if (succeeded)
        return;
    // Undo newest first. A later request that changed the same key keeps its value in memory; it only
    // inherits what this one replaced, in case it fails too.
    for (auto undo = done.undo.crbegin(); undo != done.undo.crend(); ++undo) {
        bool handedOn = false;
        for (Pending &later : m_pending) {
            for (Undo &laterUndo : later.undo) {
                // The first match is the later batch's earliest undo for the key, which is applied
                // last in a rollback and so decides the final value.
                if (laterUndo.key == undo->key) {
                    laterUndo.previous = undo->previous;
                    handedOn = true;
                    break;
                }
            }
            if (handedOn)
                break;
        }
        if (handedOn)
            continue;
        if (undo->previous)
            m_entries.insert_or_assign(undo->key, *undo->previous);
        else
            m_entries.erase(undo->key);
    }
}

} // namespace camloom
