// Interrupted box files and a second process: torn tails, a leftover compaction file, the lock, a writer
// killed mid-stream and a crash between the steps of a compaction. (Damage inside the file: tst_boxrepair.)
// The test binary is its own child process: `tst_boxrecovery --child-<mode> FOLDER [STEP]`.
#include "store/box.h"
#include "store/boxcodec.h"
#include "store/boxio.h"
#include "store/boxvalue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <map>

#include <fcntl.h>

using namespace camloom;

namespace {

// A file that cannot be opened reads as empty, so callers cannot tell a missing file from an empty
// one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folder first, because init() removes it before each test. A failed QVERIFY
// returns from this helper, not from the test that called it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Uses the store's own codec, so expected file contents can be compared byte for byte.
QByteArray frameOf(const BoxKey &key, const std::optional<QVariant> &value)
{
    QByteArray out;
    BoxCodec::appendFrame(out, key, value);
    return out;
}

// Fixes the stored type to qint64 whatever integer type the caller has, so that expected frames
// and values match in type as well as number.
QVariant integer(qint64 v)
{
    return QVariant::fromValue(v);
}

// Depends on i alone, so the parent can rebuild what the child wrote from the batch number. For i
// = 15 the text is "v15-" and 18 x's, as 15 % 13 = 2.
QString streamText(qint64 i)
{
    // Lengths vary so that frames do not all line up.
    return QStringLiteral("v%1-").arg(i) + QString(int(i % 13) * 9, QLatin1Char('x'));
}

// Stops the process (as a crash would) at one step of a compaction.
class CrashingIo : public BoxIo
{
public:
    explicit CrashingIo(QByteArray step) : m_step(std::move(step)) {}

    int open(const QByteArray &path, int flags, int mode) override
    {
        const int fd = BoxIo::open(path, flags, mode);
        // writeAt() gets a descriptor and no path, so the compaction file's descriptor is
        // remembered here to tell its writes from appends to the data file.
        if (path.endsWith(".boxc"))
            m_compactionFd = fd;
        return fd;
    }
    qint64 writeAt(int fd, const char *data, qint64 size, qint64 offset) override
    {
        // Half of the bytes go out before the kill, which leaves a torn compaction file behind.
        // SIGKILL cannot be caught, so no destructor gets to tidy up.
        if (fd == m_compactionFd && m_step == "copy") {
            BoxIo::writeAt(fd, data, size / 2, offset);
            std::raise(SIGKILL);
        }
        return BoxIo::writeAt(fd, data, size, offset);
    }
    int rename(const QByteArray &from, const QByteArray &to) override
    {
        if (m_step == "rename")
            std::raise(SIGKILL);
        return BoxIo::rename(from, to);
    }
    int syncFolder(const QByteArray &path) override
    {
        // Dies before the folder is synced but after the rename, so the new file already stands
        // under the data file's name.
        if (m_step == "folder")
            std::raise(SIGKILL);
        return BoxIo::syncFolder(path);
    }

private:
    QByteArray m_step;
    // -1 matches no open descriptor, so writes pass through until a compaction file has been
    // opened.
    int m_compactionFd = -1;
};

// Exit codes: 1 for a failed open or write, 2 for an unknown mode, 0 for a child that ran to its
// end without being killed.
int runChild(const QByteArray &mode, const QString &folder, const QByteArray &step)
{
    // Declared before the opened box so that it is destroyed after it; the box is handed the raw
    // pointer. It stays null in the other modes.
    std::unique_ptr<CrashingIo> io;
    if (mode == "--child-crash")
        io = std::make_unique<CrashingIo>(step);
    const Box::Opened opened = Box::open(folder, QStringLiteral("settings"), io.get());
    if (!opened.result.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.result.message));
        return 1;
    }
    Box &box = *opened.box;
    if (mode == "--child-hold") {
        // Printed after the open has succeeded, so a parent that reads this line knows the box is
        // held. The flush is needed because stdout into a pipe is buffered.
        std::puts("held");
        std::fflush(stdout);
        // Long enough for the parent's checks, yet bounded in case the parent never kills this
        // child.
        QThread::sleep(60);
        return 0;
    }
    if (mode == "--child-stream") {
        std::puts("ready");
        std::fflush(stdout);
        for (qint64 i = 0;; ++i) {
            // The counter and its text go in one putAll, so a reader must find both or neither.
            // Batch 9 writes n = 9 and t2.
            const QList<BoxWrite> batch{{"n", integer(i)}, {QStringLiteral("t%1").arg(i % 7), streamText(i)}};
            if (!box.putAll(batch).result().ok())
                return 1;
        }
    }
    if (mode == "--child-crash") {
        box.put("k", 62).result();
        return 0; // reaching here means the crash step never came
    }
    return 2;
}

} // namespace

class TestBoxRecovery : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString folder() const { return m_dir.path() + QStringLiteral("/Camloom"); }
    QString data() const { return folder() + QStringLiteral("/settings.box"); }
    QString compaction() const { return folder() + QStringLiteral("/settings.boxc"); }

    // Returns null after logging the reason when the open fails.
    std::shared_ptr<Box> openBox()
    {
        Box::Opened opened = Box::open(folder(), QStringLiteral("settings"));
        if (!opened.result.ok())
            qWarning("open failed: %s", qPrintable(opened.result.message));
        return opened.box;
    }

    // Waiting for the first line ensures that the child has opened the box before the test goes
    // on.
    void startChild(QProcess &child, const QStringList &arguments, const QByteArray &firstLine)
    {
        child.start(QCoreApplication::applicationFilePath(), arguments);
        QVERIFY(child.waitForStarted());
        QVERIFY(child.waitForReadyRead(10000));
        QCOMPARE(child.readLine().trimmed(), firstLine);
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so no data, lock or
    // compaction file carries over.
    void init() { QDir(folder()).removeRecursively(); }

    void tornTailAtEveryOffsetOfTheLastFrame()
    {
        const QByteArray kept = frameOf("pinned", QVariant(true)) + frameOf("opacity", QVariant(0.5));
        const QByteArray last = frameOf("themeFamily", QVariant(QStringLiteral("nord")));
        // Starts at 1 and stops one byte short: 0 would leave no tail and the full size a whole
        // frame.
        for (int cut = 1; cut < last.size(); ++cut) {
            writeFile(data(), kept + last.left(cut));
            auto box = openBox();
            QVERIFY(box);
            QCOMPARE(box->keys(), (QList<BoxKey>{"opacity", "pinned"}));
            // Compared while the box is still open, so the open itself must have cut the tail off,
            // not the close.
            QCOMPARE(readFile(data()), kept);
            QVERIFY(box->close().result().ok());
        }
    }

    void leftoverCompactionFile_data()
    {
        QTest::addColumn<bool>("withData");
        QTest::addColumn<QString>("expected");
        QTest::newRow("beside the data file it is deleted") << true << "old";
        QTest::newRow("alone it becomes the data file") << false << "new";
    }

    void leftoverCompactionFile()
    {
        QFETCH(bool, withData);
        QFETCH(QString, expected);
        if (withData)
            writeFile(data(), frameOf("k", QVariant("old")));
        // The two files give the same key different values, so the value read back shows which one
        // was used.
        writeFile(compaction(), frameOf("k", QVariant("new")));
        auto box = openBox();
        QCOMPARE(box->get("k"), QVariant(expected));
        QVERIFY(!QFileInfo::exists(compaction()));
        QCOMPARE(readFile(data()), frameOf("k", QVariant(expected)));
    }

    void anotherProcessIsRefusedByTheLock()
    {
        {
            // The inner block ends this box's life before the child below needs the lock.
            auto box = openBox();
            QVERIFY(box->put("pinned", false).result().ok());
            QProcess tool;
            tool.start(QStringLiteral(CAMLOOM_BOX_BINARY), {"put", data(), "pinned", "bool:true"});
            QVERIFY(tool.waitForFinished(10000));
            QCOMPARE(tool.exitCode(), 3);
            const QByteArray err = tool.readAllStandardError();
            QCOMPARE(err.count('\n'), 1);
            QVERIFY2(err.contains("in use by another process"), err.constData());
            // The tool tried to store true, so finding the single false frame shows that it wrote
            // nothing.
            QCOMPARE(readFile(data()), frameOf("pinned", QVariant(false)));
        }

        // And the other way round: a child holds the box, this process is refused until it dies.
        QProcess holder;
        startChild(holder, {"--child-hold", folder()}, "held");
        const Box::Opened refused = Box::open(folder(), QStringLiteral("settings"));
        QVERIFY(!refused.box);
        QCOMPARE(refused.result.error, BoxResult::Error::Locked);
        QVERIFY2(refused.result.message.startsWith("Could not lock "), qPrintable(refused.result.message));
        holder.kill();
        QVERIFY(holder.waitForFinished());
        // The lock file outlives its killed holder, yet the open below must succeed: the file's
        // existence alone does not lock the box.
        QVERIFY(QFileInfo::exists(folder() + "/settings.lock"));
        QCOMPARE(openBox()->get("pinned"), QVariant(false));
    }

    void writerKilledMidStreamLeavesAPrefix_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::newRow("20 ms") << 20;
        QTest::newRow("150 ms") << 150;
        QTest::newRow("400 ms") << 400;
    }

    // The child writes batches {n: i, t<i%7>: text of i} as fast as it can (compacting on the way); after
    // SIGKILL the box must read as the state after some whole batch m.
    void writerKilledMidStreamLeavesAPrefix()
    {
        QFETCH(int, delayMs);
        QProcess child;
        startChild(child, {"--child-stream", folder()}, "ready");
        QThread::msleep(delayMs);
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        auto box = openBox();
        QVERIFY(box);
        QVERIFY(!QFileInfo::exists(compaction()));
        // The kill may land before the first batch reached the file. Then nothing at all may be
        // there, since each text comes with n.
        if (!box->contains("n")) {
            QCOMPARE(box->size(), 0);
            return;
        }
        const qint64 m = box->get("n").toLongLong();
        QVERIFY(m >= 0);
        std::map<QString, QVariant> expected{{"n", integer(m)}};
        // The last seven batches hold the newest text of each t key. For m = 9, i runs from 3 to 9
        // and the box has 8 entries; for m = 2 it has t0 to t2 and n, so 4. A stray text from
        // batch 10 would show up as a wrong t3.
        for (qint64 i = std::max<qint64>(0, m - 6); i <= m; ++i)
            expected[QStringLiteral("t%1").arg(i % 7)] = streamText(i);
        QCOMPARE(box->size(), qsizetype(expected.size()));
        for (const auto &[key, value] : expected)
            QVERIFY2(BoxValue::same(box->get(key), value), qPrintable(key));
    }

    void crashBetweenCompactionSteps_data()
    {
        QTest::addColumn<QByteArray>("step");
        QTest::addColumn<bool>("compacted");
        QTest::newRow("while copying frames") << QByteArray("copy") << false;
        QTest::newRow("before the rename") << QByteArray("rename") << false;
        QTest::newRow("after the rename, before the folder sync") << QByteArray("folder") << true;
    }

    void crashBetweenCompactionSteps()
    {
        QFETCH(QByteArray, step);
        QFETCH(bool, compacted);

        QByteArray old = frameOf("a", QVariant("first"));
        // Leaves 60 outdated frames of k, and the test relies on the child's put of 62 setting off
        // a compaction. Without one the child exits normally and the CrashExit check fails.
        for (int i = 1; i <= 61; ++i)
            old += frameOf("k", integer(i));
        writeFile(data(), old);

        QProcess child;
        // startChild() does not fit here, as this child dies without printing a line.
        child.start(QCoreApplication::applicationFilePath(),
                    {"--child-crash", folder(), QString::fromLatin1(step)});
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        // Old or new file, never a mix: the 62nd frame was appended before the compaction began.
        const QByteArray before = old + frameOf("k", integer(62));
        const QByteArray after = frameOf("a", QVariant("first")) + frameOf("k", integer(62));
        // Read before the box is opened again, to see what the crash itself left on disk.
        QCOMPARE(readFile(data()), compacted ? after : before);
        auto box = openBox();
        QCOMPARE(box->get("a"), QVariant("first"));
        QCOMPARE(box->get("k"), integer(62));
        QVERIFY(!QFileInfo::exists(compaction()));
        // Reopening must discard the leftover without compacting: in the first two rows all 63
        // frames are still there.
        QCOMPARE(readFile(data()), compacted ? after : before);
    }
};

int main(int argc, char *argv[])
{
    // Child modes branch off before the application object and Qt Test exist, so their arguments
    // are not parsed as test options.
    if (argc >= 3 && QByteArray(argv[1]).startsWith("--child-"))
        return runChild(argv[1], QString::fromLocal8Bit(argv[2]),
                        argc >= 4 ? QByteArray(argv[3]) : QByteArray());
    QCoreApplication app(argc, argv);
    TestBoxRecovery test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_boxrecovery.moc"
