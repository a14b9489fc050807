// A box on real files, in one process: opening, order of keys, batches, compaction, failed writes.
#include "store/box.h"
#include "store/boxcodec.h"
#include "store/boxio.h"
#include "store/boxvalue.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <map>
#include <set>

using namespace camloom;

namespace {

// Plain file calls, except the ones a test asks to fail. Append numbers count every data write, 1-based.
class FaultyIo : public BoxIo
{
public:
    // Append numbers that report a full disk. Tests fill the set before requesting those writes,
    // since the writing thread reads it without a lock.
    std::set<int> failingWrites;
    // Half of the data reaches the file before the failure, as when a disk fills up midway.
    bool partialWrites = false;
    std::set<int> gatedWrites; // wait for release() before going on
    // This flag and the two below work once: the call that meets a set flag clears it, so the next
    // attempt goes through.
    bool failSync = false;
    bool failRename = false;
    bool failFolderSync = false;
    // Atomic because the test reads the count while another thread does the writing.
    std::atomic<int> writes = 0;
    // Starts without permits, so a gated write blocks until the test calls release().
    QSemaphore gate;

    void release(int n = 1) { gate.release(n); }

    // The number is taken first, so a failed write uses one up too. The gate comes before the
    // failure check, which lets a test hold a write back and then have it fail.
    qint64 writeAt(int fd, const char *data, qint64 size, qint64 offset) override
    {
        const int n = ++writes;
        if (gatedWrites.count(n))
            gate.acquire();
        if (failingWrites.count(n)) {
            // A 20-byte frame leaves its first 10 bytes behind. errno is set after this call
            // because the real write may change it.
            if (partialWrites)
                BoxIo::writeAt(fd, data, size / 2, offset);
            errno = ENOSPC;
            return -1;
        }
        return BoxIo::writeAt(fd, data, size, offset);
    }
    int sync(int fd) override
    {
        if (std::exchange(failSync, false)) {
            errno = EIO;
            return -1;
        }
        return BoxIo::sync(fd);
    }
    int rename(const QByteArray &from, const QByteArray &to) override
    {
        // Nothing has moved at this point, so both files still exist under their own names when
        // the caller sees the error.
        if (std::exchange(failRename, false)) {
            errno = EXDEV;
            return -1;
        }
        return BoxIo::rename(from, to);
    }
    int syncFolder(const QByteArray &path) override
    {
        if (std::exchange(failFolderSync, false)) {
            errno = EIO;
            return -1;
        }
        return BoxIo::syncFolder(path);
    }
};

// Blocks until the request is finished, so whatever a test reads from the file afterwards includes
// its outcome.
BoxResult wait(const QFuture<BoxResult> &future)
{
    return future.result();
}

// A file that cannot be opened reads as empty, just like a file of 0 bytes.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The expected bytes of one write; std::nullopt gives a deletion frame. The result is ignored, so
// pass only keys and values the codec can write.
QByteArray frameOf(const BoxKey &key, const std::optional<QVariant> &value)
{
    QByteArray out;
    BoxCodec::appendFrame(out, key, value);
    return out;
}

// What a file holds when read from the start: the live values and the number of frames.
struct FileState
{
    std::map<QString, QVariant> values;
    // Counts deletions and overwritten values as well, which is how the tests see whether a
    // compaction has run.
    int frames = 0;
    bool whole = true;
};

// Replays the frames in file order without asking the box: a later frame replaces an earlier one
// and a deletion erases the key. Frames a=1, b=2, a=3 give a=3 and b=2 with a count of 3.
FileState readState(const QString &path)
{
    FileState state;
    const BoxCodec::Scan scan = BoxCodec::scan(readFile(path), [&](BoxCodec::Frame &&f) {
        ++state.frames;
        if (f.deletion)
            state.values.erase(f.key.toString());
        else
            state.values[f.key.toString()] = f.value;
    });
    state.whole = scan.damage.isEmpty() && scan.unreadable.isEmpty();
    return state;
}

// Gives the box's live entries the same shape as FileState::values, so that memory and file can be
// compared with sameValues().
std::map<QString, QVariant> memoryOf(const Box &box)
{
    std::map<QString, QVariant> values;
    for (const BoxKey &key : box.keys())
        values[key.toString()] = box.get(key);
    return values;
}

// With equal sizes, finding each key of a in b is enough, because b then has no room for an extra
// key.
bool sameValues(const std::map<QString, QVariant> &a, const std::map<QString, QVariant> &b)
{
    if (a.size() != b.size())
        return false;
    for (const auto &[key, value] : a) {
        auto it = b.find(key);
        if (it == b.end() || !BoxValue::same(value, it->second))
            return false;
    }
    return true;
}

// Integers come back from a box as qint64 even when an int was put, so expected values are built
// with that type.
QVariant integer(qint64 v)
{
    return QVariant::fromValue(v);
}

} // namespace

class TestBox : public QObject
{
    Q_OBJECT

private:
    // One directory serves the whole run and is deleted with the test object.
    QTemporaryDir m_dir;
    QString folder() const { return m_dir.path() + QStringLiteral("/Documents/Camloom"); }

    // An io passed in must outlive the box, so the tests declare it first. A failed open is only
    // logged here, and the caller gets the box pointer as open() returned it.
    std::shared_ptr<Box> openBox(const QString &name = QStringLiteral("settings"), BoxIo *io = nullptr)
    {
        Box::Opened opened = Box::open(folder(), name, io);
        if (!opened.result.ok())
            qWarning("open failed: %s", qPrintable(opened.result.message));
        return opened.box;
    }

private Q_SLOTS:
    // Runs before each test and each data row. It removes the folder itself, so the first open of
    // a test also has to create the folder.
    void init() { QDir(folder()).removeRecursively(); }

    // The name is lower-cased for the files on disk, and an empty box has no header, so its data
    // file has 0 bytes.
    void opensMissingAndEmptyFiles()
    {
        auto box = openBox(QStringLiteral("Camera_Configs"));
        QVERIFY(box);
        QCOMPARE(box->size(), 0);
        QCOMPARE(QFileInfo(folder() + "/camera_configs.box").size(), 0);
        QVERIFY(QFileInfo::exists(folder() + "/camera_configs.lock"));
        // Dropping the last reference without close() is the point here: the second open meets the
        // files of the first.
        box.reset();

        // A lock file left behind by a box that was never closed does not stand in the way.
        auto again = openBox(QStringLiteral("camera_configs"));
        QVERIFY(again);
        QCOMPARE(again->size(), 0);
    }

    void keysEnumerateIntegersThenTextsByCodeUnits()
    {
        // Integers compare as numbers, so 2 comes before 10, and they all precede the texts. Among
        // the texts the empty one is first and B (0x42) precedes a (0x61).
        const QList<BoxKey> written{"b",
                                    quint32(10),
                                    "B",
                                    QStringLiteral("ä"),
                                    quint32(2),
                                    "a",
                                    "",
                                    QStringLiteral("😀"),
                                    QStringLiteral("Ａ")};
        // 😀 is D83D DE00 in UTF-16, so it sorts before U+FF21 although its code point is larger.
        const QList<BoxKey> expected{
            quint32(2),          quint32(10),         "", "B", "a", "b", QStringLiteral("ä"),
            QStringLiteral("😀"), QStringLiteral("Ａ")};
        {
            // The box is gone at the end of this block, so the open after it has to rebuild the
            // same order from the file.
            auto box = openBox();
            for (const BoxKey &key : written)
                QVERIFY(wait(box->put(key, QVariant(true))).ok());
            QCOMPARE(box->keys(), expected);
        }
        QCOMPARE(openBox()->keys(), expected);
    }

    void nullIsAValueNotADeletion()
    {
        {
            auto box = openBox();
            QVERIFY(wait(box->put("gridColumns", BoxValue::null())).ok());
            QVERIFY(box->contains("gridColumns"));
            // The default of 3 is used only for a missing key; a stored null wins over it.
            QVERIFY(BoxValue::isNull(box->get("gridColumns", QVariant(3))));
            QVERIFY(!box->contains("other"));
            QCOMPARE(box->get("other", QVariant(3)), QVariant(3));
        }
        auto box = openBox();
        // Type 0 is the stored null, so the entry came back from the file as a value.
        QCOMPARE(box->entry("gridColumns")->type, quint8(0));
        QVERIFY(BoxValue::isNull(box->get("gridColumns", QVariant(3))));
    }

    void openTwiceGivesTheSameBoxUntilClosed()
    {
        auto first = openBox();
        auto second = openBox();
        // Both pointers lead to one object, which is why the value put through the first shows up
        // in the second without touching the file.
        QCOMPARE(first.get(), second.get());
        QVERIFY(wait(first->put("pinned", true)).ok());
        QCOMPARE(second->get("pinned"), QVariant(true));

        QVERIFY(wait(first->close()).ok());
        QVERIFY(!QFileInfo::exists(folder() + "/settings.lock"));
        // All four requests are made before the first wait, and a second close() is refused like
        // the rest.
        for (const QFuture<BoxResult> &refused :
             {first->put("pinned", false), first->remove("pinned"), first->compact(), first->close()}) {
            const BoxResult r = wait(refused);
            QCOMPARE(r.error, BoxResult::Error::Closed);
            QCOMPARE(r.message, QStringLiteral("Box has already been closed."));
        }

        auto reopened = openBox();
        // The closed box is still alive through first and second, yet opening the name makes a new
        // one. Its value is true, so the refused put of false left no trace.
        QVERIFY(reopened.get() != first.get());
        QCOMPARE(reopened->get("pinned"), QVariant(true));
    }

    void batchIsOneAppendInFrameOrder()
    {
        FaultyIo io;
        auto box = openBox(QStringLiteral("settings"), &io);
        QVERIFY(wait(box->put("gone", 1)).ok());
        // The earlier put has finished, so the count stands still here and the difference below
        // belongs to the batch alone.
        const int before = io.writes;
        const QList<BoxWrite> batch{
            {"pinned", QVariant(true)}, {"gone", std::nullopt}, {"opacity", QVariant(0.5)}};
        QVERIFY(wait(box->putAll(batch)).ok());
        QCOMPARE(io.writes - before, 1);
        // The old frame of "gone" stays in the file; its deletion is appended in the batch's
        // order, between the other two.
        QCOMPARE(readFile(box->dataPath()), frameOf("gone", QVariant(1)) + frameOf("pinned", QVariant(true)) +
                                                frameOf("gone", std::nullopt) +
                                                frameOf("opacity", QVariant(0.5)));
        QCOMPARE(box->keys(), (QList<BoxKey>{"opacity", "pinned"}));

        // Deleting what is not there writes nothing.
        QVERIFY(wait(box->remove("gone")).ok());
        QCOMPARE(io.writes - before, 1);
    }

    // The first put leaves nothing stale, so 61 puts make 60 stale frames and no compaction. The
    // 62nd makes the 61st stale frame, and the file shrinks to the one live value before its
    // future finishes.
    void sixtyTwoWritesOfOneKeyCompactToOneFrame()
    {
        auto box = openBox();
        for (int i = 1; i <= 61; ++i)
            QVERIFY(wait(box->put("opacity", double(i) / 100)).ok());
        QCOMPARE(readState(box->dataPath()).frames, 61);

        QVERIFY(wait(box->put("opacity", 0.62)).ok());
        QCOMPARE(readFile(box->dataPath()), frameOf("opacity", QVariant(0.62)));
        QVERIFY(!QFileInfo::exists(folder() + "/settings.boxc"));

        // Appends carry on at the end of the compacted file.
        QVERIFY(wait(box->put("pinned", true)).ok());
        // The end of the file has moved back to just after one frame. Writing at the old end, 61
        // frames further on, would leave a gap.
        QCOMPARE(readFile(box->dataPath()),
                 frameOf("opacity", QVariant(0.62)) + frameOf("pinned", QVariant(true)));
    }

    void compactionWaitsForTheStaleRatio_data()
    {
        QTest::addColumn<int>("liveKeys");
        QTest::addColumn<bool>("compacted");
        // 61 stale frames: 61/400 > 0.15 compacts, 61/407 < 0.15 does not.
        QTest::newRow("400 live keys") << 400 << true;
        // 61/406 is still just above 0.15, so 407 is the smallest number of live keys that
        // prevents the compaction.
        QTest::newRow("407 live keys") << 407 << false;
    }

    void compactionWaitsForTheStaleRatio()
    {
        QFETCH(int, liveKeys);
        QFETCH(bool, compacted);

        auto box = openBox();
        QList<BoxWrite> keys;
        for (int i = 0; i < liveKeys; ++i)
            keys.append({BoxKey(quint32(i)), QVariant(i)});
        // The batch writes key 0 as well, so each of the 61 puts that follow, including the first,
        // makes one frame stale.
        QVERIFY(wait(box->putAll(keys)).ok());
        for (int i = 0; i < 61; ++i)
            QVERIFY(wait(box->put(quint32(0), i)).ok());
        QCOMPARE(readState(box->dataPath()).frames, compacted ? liveKeys : liveKeys + 61);
        QCOMPARE(box->get(quint32(0)), integer(60));
    }

    // With no live keys there is nothing to divide the stale count by, yet the compaction has to
    // run and leave an empty file.
    void boxWithoutLiveEntriesCompactsToNothing()
    {
        auto box = openBox();
        for (int i = 0; i < 60; ++i) {
            QVERIFY(wait(box->put("k", i)).ok());
            QVERIFY(wait(box->remove("k")).ok());
        }
        // A deletion frame is not counted as stale itself: 60 rounds write 120 frames but make
        // only 60 stale ones.
        QCOMPARE(readState(box->dataPath()).frames, 120);
        QVERIFY(wait(box->put("k", 60)).ok());
        QVERIFY(wait(box->remove("k")).ok()); // the 61st stale frame
        QCOMPARE(readFile(box->dataPath()), QByteArray());
        QCOMPARE(box->size(), 0);
    }

    void failedAppendIsTakenBack_data()
    {
        QTest::addColumn<int>("failing");
        QTest::addColumn<bool>("partial");
        for (int k = 1; k <= 5; ++k) {
            QTest::addRow("append %d fails", k) << k << false;
            QTest::addRow("append %d fails after writing half", k) << k << true;
        }
    }

    // Writes 1-5 mix new keys and replacements; the failing one leaves memory and file as if it never
    // happened, and the box keeps working.
    void failedAppendIsTakenBack()
    {
        QFETCH(int, failing);
        QFETCH(bool, partial);

        FaultyIo io;
        // Each put makes one append and is awaited before the next, so append k is the k-th put of
        // the list.
        io.failingWrites = {failing};
        io.partialWrites = partial;
        const QList<QPair<QString, QVariant>> writes{{"a", 1}, {"b", 2}, {"a", 3}, {"c", 4}, {"a", 5}};
        std::map<QString, QVariant> expected;
        {
            auto box = openBox(QStringLiteral("settings"), &io);
            for (int i = 0; i < writes.size(); ++i) {
                const BoxResult r = wait(box->put(writes[i].first, writes[i].second));
                if (i + 1 == failing) {
                    QCOMPARE(r.error, BoxResult::Error::Io);
                    QVERIFY2(r.message.contains("No space left on device"), qPrintable(r.message));
                    // What the file holds now is exactly the first k-1 writes.
                    const FileState file = readState(box->dataPath());
                    QVERIFY(file.whole);
                    // expected has not been given the failed write yet. If append 1 fails, "a"
                    // must be gone again; if append 3 fails, "a" must be back at 1.
                    QVERIFY(sameValues(file.values, expected));
                    QVERIFY(sameValues(memoryOf(*box), expected));
                    continue;
                }
                QVERIFY(r.ok());
                expected[writes[i].first] = integer(writes[i].second.toLongLong());
            }
            // One more put after the loop, so that failing the last append is also followed by a
            // write that must succeed.
            QVERIFY(wait(box->put("d", 6)).ok());
            expected["d"] = integer(6);
            QVERIFY(sameValues(memoryOf(*box), expected));
        }
        const FileState file = readState(folder() + "/settings.box");
        QVERIFY(file.whole);
        // Six puts were made and one failed, which leaves five frames.
        QCOMPARE(file.frames, 5);
        QVERIFY(sameValues(memoryOf(*openBox()), expected));
    }

    void overlappingRequestsFailIndependently_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("firstFails");
        QTest::addColumn<bool>("secondFails");
        QTest::addColumn<QVariant>("expected");

        QTest::newRow("first fails, second lands") << true << true << false << integer(2);
        QTest::newRow("first lands, second fails") << true << false << true << integer(1);
        QTest::newRow("both fail, the old value returns") << true << true << true << integer(0);
        // An invalid variant stands for a key that is not there.
        QTest::newRow("both fail on a new key") << false << true << true << QVariant();
    }

    // Two puts of one key are both waiting for the disk when the first one fails.
    void overlappingRequestsFailIndependently()
    {
        QFETCH(bool, existing);
        QFETCH(bool, firstFails);
        QFETCH(bool, secondFails);
        QFETCH(QVariant, expected);

        FaultyIo io;
        auto box = openBox(QStringLiteral("settings"), &io);
        if (existing)
            QVERIFY(wait(box->put("a", 0)).ok());
        // The earlier put, if there was one, has finished, so the next append gets this number: 2
        // with an existing value, 1 without.
        const int first = io.writes + 1;
        // Gating the first append holds up both, since writes land in request order and the second
        // has to wait its turn.
        io.gatedWrites = {first};
        if (firstFails)
            io.failingWrites.insert(first);
        if (secondFails)
            io.failingWrites.insert(first + 1);

        // put() must return without waiting for the disk: the gate opens only further down, so a
        // blocking call would hang here.
        const QFuture<BoxResult> one = box->put("a", 1);
        const QFuture<BoxResult> two = box->put("a", 2);
        // Memory shows the latest request before either append has reached the file.
        QCOMPARE(box->get("a"), integer(2));
        io.release();
        QCOMPARE(wait(one).ok(), !firstFails);
        QCOMPARE(wait(two).ok(), !secondFails);

        QVERIFY(BoxValue::same(box->get("a"), expected));
        // operator[] yields an invalid variant for a missing key, which matches the row where both
        // puts fail on a new key.
        QVERIFY(BoxValue::same(readState(box->dataPath()).values["a"], expected));
    }

    void failedCompactionKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("framesAfterFault");
        QTest::newRow("sync of the new file fails") << "sync" << 62;
        QTest::newRow("rename fails") << "rename" << 62;
        // Once renamed, the new file is the only one with a name; the box goes on with it.
        QTest::newRow("folder sync fails after the rename") << "folder" << 1;
    }

    void failedCompactionKeepsTheOldFile()
    {
        QFETCH(QString, fault);
        QFETCH(int, framesAfterFault);

        FaultyIo io;
        auto box = openBox(QStringLiteral("settings"), &io);
        // These puts leave 60 stale frames, one short of a compaction. The fault is set only
        // afterwards, so it strikes the compaction that the 62nd put starts.
        for (int i = 1; i <= 61; ++i)
            QVERIFY(wait(box->put("k", i)).ok());
        io.failSync = fault == "sync";
        io.failRename = fault == "rename";
        io.failFolderSync = fault == "folder";

        // The frame is in the file whatever happens to the compaction.
        QVERIFY(wait(box->put("k", 62)).ok());
        QCOMPARE(readState(box->dataPath()).frames, framesAfterFault);
        QVERIFY(!QFileInfo::exists(folder() + "/settings.boxc"));
        QCOMPARE(box->get("k"), integer(62));

        // The next write compacts when the first attempt did not.
        QVERIFY(wait(box->put("k", 63)).ok());
        // After a folder sync fault the file held one frame and this put adds the second. In the
        // other cases 62 frames were left, and this put's compaction, with the flag now cleared,
        // brings them down to one.
        QCOMPARE(readState(box->dataPath()).frames, framesAfterFault == 1 ? 2 : 1);
        box.reset();
        QCOMPARE(openBox()->get("k"), integer(63));
    }

    void unwritableValuesChangeNothing()
    {
        auto box = openBox();
        QVERIFY(wait(box->put("k", 1)).ok());
        const QByteArray before = readFile(box->dataPath());
        // The first value could be written on its own, but a batch goes in as a whole or not at
        // all, so "k" has to stay at 1.
        const QList<BoxWrite> batch{{"k", QVariant(2)}, {"bad", QVariant::fromValue(QPointF(1, 2))}};
        const BoxResult r = wait(box->putAll(batch));
        QCOMPARE(r.error, BoxResult::Error::Unsupported);
        QCOMPARE(box->get("k"), integer(1));
        QVERIFY(!box->contains("bad"));
        QCOMPARE(readFile(box->dataPath()), before);
    }

    void writesLandInRequestOrder()
    {
        auto box = openBox();
        QList<QFuture<BoxResult>> futures;
        // No put is awaited before the next is requested. By the end 497 of the 500 frames are
        // stale, so the order has to hold across compactions too.
        for (int i = 0; i < 500; ++i)
            futures.append(box->put(QStringLiteral("k%1").arg(i % 3), i));
        for (const auto &f : futures)
            QVERIFY(wait(f).ok());
        QCOMPARE(box->get("k0"), integer(498));
        box.reset();
        auto reopened = openBox();
        // The last values of i are 498 for k0, 499 for k1 and 497 for k2. Reading them from the
        // file shows an order mistake that memory would hide.
        QCOMPARE(reopened->get("k0"), integer(498));
        QCOMPARE(reopened->get("k1"), integer(499));
        QCOMPARE(reopened->get("k2"), integer(497));
    }
};

// Runs the tests without a GUI. The moc output is included below because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(TestBox)
#include "tst_box.moc"
