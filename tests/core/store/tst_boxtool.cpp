// camloom-box as users run it: a separate process on real box files.
#include "store/box.h"
#include "store/boxcodec.h"
#include "store/boxvalue.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <map>

#include <sys/stat.h>

using namespace camloom;

namespace {

// A code of -1 with both streams empty means the tool never started or did not finish in time.
struct Run
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Waits for the process to end before collecting its output, so a test can read the box file right
// after this call.
Run tool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(CAMLOOM_BOX_BINARY), arguments);
    Run run;
    // A failed start and ten seconds without an exit both end here. Returning destroys the
    // QProcess, which kills a child that is still running.
    if (!process.waitForFinished(10000))
        return run;
    // After a crash exitCode() means nothing, so -1 takes its place and cannot match the 0, 1, 2
    // or 4 that the tests expect.
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// The expected bytes come from the codec in this process, so the tool's files are compared with
// what the library itself writes.
QByteArray frameOf(const BoxKey &key, const QVariant &value)
{
    QByteArray out;
    BoxCodec::appendFrame(out, key, value);
    return out;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY returns from the enclosing function, here only this helper: on failure the test is
// marked failed, but the caller runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// SHA-256 of every regular file under folder (through links), by path; other entries by their kind.
std::map<QString, QByteArray> checksums(const QString &folder)
{
    std::map<QString, QByteArray> sums;
    // System brings in fifos and dangling links, Hidden brings in dot files, so a stray entry of
    // those kinds shows up too.
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // With the target in the sum, a link that was replaced by a regular file of the same
        // content still compares as different.
        QByteArray sum = info.isSymLink() ? "link to " + QFile::encodeName(info.symLinkTarget()) + " " : "";
        // isFile() follows links, so a link to a file also gets its target's hash. A fifo is not
        // opened, which could block for want of a writer.
        if (info.isFile()) {
            QFile file(path);
            QCryptographicHash hash(QCryptographicHash::Sha256);
            if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) && hash.addData(&file))
                sum += hash.result().toHex();
        } else {
            sum += info.isDir() ? "folder" : "other";
        }
        sums[path] = sum;
    }
    return sums;
}

} // namespace

// Most tests share one folder and the box settings.box in it, which init() clears. Tests that
// compare whole folders make their own temporary one instead.
class TestBoxTool : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString file() const { return m_dir.path() + QStringLiteral("/settings.box"); }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. A leftover settings.boxc has
    // to go as well, because a later put would restore it as the box.
    void init()
    {
        QFile::remove(file());
        QFile::remove(m_dir.path() + QStringLiteral("/settings.boxc"));
    }

    void putThenGet_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("printed");
        QTest::addColumn<QByteArray>("frame");

        QTest::newRow("null") << "null" << QByteArray("null") << frameOf("k", BoxValue::null());
        QTest::newRow("true") << "bool:true" << QByteArray("true") << frameOf("k", true);
        QTest::newRow("false") << "bool:false" << QByteArray("false") << frameOf("k", false);
        QTest::newRow("int") << "int:-3" << QByteArray("-3") << frameOf("k", QVariant::fromValue(qint64(-3)));
        // The ".0" keeps a whole double apart from an int in the printed text.
        QTest::newRow("whole double keeps .0") << "double:1" << QByteArray("1.0") << frameOf("k", 1.0);
        QTest::newRow("double") << "double:0.55" << QByteArray("0.55") << frameOf("k", 0.55);
        // The argument holds a real quote and a real tab; the output has both escaped, in quotes.
        QTest::newRow("text with quote and tab")
            << "text:a\"b\tc" << QByteArray("\"a\\\"b\\tc\"") << frameOf("k", QStringLiteral("a\"b\tc"));
        QTest::newRow("empty text") << "text:" << QByteArray("\"\"") << frameOf("k", QString(""));
    }

    void putThenGet()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, printed);
        QFETCH(QByteArray, frame);

        const Run put = tool({"put", file(), "k", value});
        QCOMPARE(put.code, 0);
        QCOMPARE(put.err, QByteArray());
        // The whole file is compared: one put on a new box leaves exactly one frame, with no
        // header before it.
        QCOMPARE(readFile(file()), frame);
        const Run get = tool({"get", file(), "k"});
        QCOMPARE(get.code, 0);
        QCOMPARE(get.out, printed + '\n');
    }

    void dumpPrintsEveryTypeInKeyOrder()
    {
        {
            // The inner scope closes the box and destroys it before the tool opens the same file
            // from another process.
            const Box::Opened opened = Box::open(m_dir.path(), QStringLiteral("settings"));
            QVERIFY(opened.box);
            Box &box = *opened.box;
            const BoxMap map{
                {{QVariant("a"), QVariant(1)}, {QVariant::fromValue(qint64(2)), BoxValue::null()}}};
            // The writes are deliberately not in key order, so the sorted dump cannot come from
            // the order in the file.
            const QList<BoxWrite> writes{
                {"text", QStringLiteral("é\n")},
                {quint32(7), QVariant::fromValue(qint64(1) << 40)},
                {"bytes", QByteArray("\x01\x02\xff", 3)},
                {"ints", QVariant::fromValue(QList<qint64>{1, 2})},
                {"doubles", QVariant::fromValue(QList<double>{0.5, 2})},
                {"bools", QVariant::fromValue(QList<bool>{true, false})},
                {"texts", QStringList{"x", "y"}},
                {"list", QVariantList{1, 1.5, "z", BoxValue::null()}},
                {"map", QVariant::fromValue(map)},
                {"when", QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC)},
                {"big", QVariant::fromValue(BoxBigInt{"-98765432109876543210"})},
                {QStringLiteral("bad\tkey"), true},
            };
            QVERIFY(box.putAll(writes).result().ok());
            QVERIFY(box.close().result().ok());
        }
        const Run dump = tool({"dump", file()});
        QCOMPARE(dump.code, 0);
        // Each line is key, type number and value, split by tabs, with the integer key before the
        // text keys. A tab inside a key prints as \x09 so that it cannot pass for a separator.
        // Bytes print as base64: 01 02 ff gives AQL/. The integer map key 2 prints as the quoted
        // name "2".
        const QList<QByteArray> expected{
            "7\t1\t1099511627776",
            "bad\\x09key\t3\ttrue",
            "big\t17\t-98765432109876543210",
            "bools\t8\t[true,false]",
            "bytes\t5\t\"AQL/\"",
            "doubles\t7\t[0.5,2.0]",
            "ints\t6\t[1,2]",
            "list\t10\t[1,1.5,\"z\",null]",
            "map\t11\t{\"a\":1,\"2\":null}",
            "text\t4\t\"é\\n\"",
            "texts\t9\t[\"x\",\"y\"]",
            "when\t18\t\"2023-11-14T22:13:20.123Z\"",
        };
        QCOMPARE(dump.out, expected.join('\n') + '\n');
    }

    void deleteAndCompact()
    {
        // Writes 0.1, 0.2 and so on up to 0.5 under one key; the last one counts.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(tool({"put", file(), "opacity", QStringLiteral("double:0.%1").arg(i + 1)}).code, 0);
        QCOMPARE(tool({"put", file(), "int:3", "bool:true"}).code, 0);
        QCOMPARE(tool({"delete", file(), "int:3"}).code, 0);
        QCOMPARE(tool({"get", file(), "int:3"}).code, 1);
        QCOMPARE(tool({"compact", file()}).code, 0);
        // After compacting, one frame is left: no older opacity values, no int:3 and no deletion
        // frame for it.
        QCOMPARE(readFile(file()), frameOf("opacity", 0.5));

        const Run missing = tool({"delete", file(), "nothing"});
        QCOMPARE(missing.code, 1);
        QCOMPARE(missing.err, QByteArray("camloom-box: no entry for key nothing\n"));
    }

    // The commands that change a box repair it first, keeping the damaged file beside it, and say so on
    // stderr: stdout stays for results.
    void changingCommandsRepairOnStderr()
    {
        // The pinned frame takes 18 bytes; the first 7 bytes of the next one follow, as after a
        // write that was cut short.
        const QByteArray damaged = frameOf("pinned", true) + frameOf("opacity", 0.5).left(7);
        writeFile(file(), damaged);
        const Run put = tool({"put", file(), "k", "bool:true"});
        QCOMPARE(put.code, 0);
        QCOMPARE(put.out, QByteArray());
        const QList<QByteArray> lines = put.err.trimmed().split('\n');
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QByteArray("Recovering corrupted box."));
        QVERIFY2(lines[1].startsWith(file().toUtf8() + ": bad frame at offset 18 "), lines[1].constData());
        // The end of the copy's name is not fixed, so it is matched by prefix here and by wildcard
        // below.
        QVERIFY2(lines[2].startsWith("Kept a copy of the damaged file as " + file().toUtf8() + ".damaged-"),
                 lines[2].constData());
        // The torn bytes are gone before the new frame is added. Behind them it would be lost,
        // since a scan ends at the first bad frame.
        QCOMPARE(readFile(file()), frameOf("pinned", true) + frameOf("k", true));
        const QStringList copies = QDir(m_dir.path()).entryList({"settings.box.damaged-*"});
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readFile(m_dir.filePath(copies.first())), damaged);
        // init() does not know this name, so the copy is removed here to keep it out of the shared
        // folder.
        QVERIFY(QFile::remove(m_dir.filePath(copies.first())));

        // Leaves only the compacted file, with no settings.box beside it; the next put has to
        // bring it back first.
        QVERIFY(QFile::rename(file(), m_dir.path() + QStringLiteral("/settings.boxc")));
        const Run restored = tool({"put", file(), "k", "bool:false"});
        QCOMPARE(restored.code, 0);
        QCOMPARE(restored.out, QByteArray());
        QCOMPARE(restored.err, QByteArray("Restoring compacted file.\n"));
    }

    void readingNeverChangesAFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("dumped");
        // opacity is the damaged entry. autoUpdate is stored after it and is still expected, so
        // reading goes on past a bad frame.
        QTest::newRow("damaged box") << "damaged" << QByteArray("autoUpdate\t3\tfalse\npinned\t3\ttrue\n");
        QTest::newRow("100 KB of random bytes") << "random" << QByteArray();
        QTest::newRow("tar archive") << "tar" << QByteArray();
        QTest::newRow("symlink to a damaged box")
            << "symlink" << QByteArray("autoUpdate\t3\tfalse\npinned\t3\ttrue\n");
    }

    // dump and get only read: whatever the file holds, every file stays byte for byte as it was and no
    // file appears; damage is reported with its offset and exit status 4, after what could be read.
    void readingNeverChangesAFile()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, dumped);

        QTemporaryDir dir;
        const QString box = dir.filePath(QStringLiteral("x.box"));
        QByteArray damaged = frameOf("pinned", true) + frameOf("opacity", 0.5) + frameOf("autoUpdate", false);
        // The second frame starts at 18, so byte 20 is the third byte of its length. The flip
        // turns 26 into 26 + 1048576, far past the end of the file, so that length cannot lead to
        // the third frame.
        damaged[20] = char(damaged[20] ^ 0x10); // inside the second frame
        if (kind == "damaged") {
            writeFile(box, damaged);
        } else if (kind == "random") {
            QByteArray noise(100 * 1024, Qt::Uninitialized);
            // A fixed seed gives the same noise on every run, so a failure can be repeated.
            QRandomGenerator random(14);
            for (char &c : noise)
                c = char(random.bounded(256));
            writeFile(box, noise);
        } else if (kind == "tar") {
            writeFile(dir.filePath(QStringLiteral("notes.txt")), QByteArray(3000, 'n'));
            QProcess tar;
            tar.setWorkingDirectory(dir.path());
            tar.start(QStringLiteral("tar"), {"-cf", "x.box", "notes.txt"});
            QVERIFY(tar.waitForFinished(10000));
            QCOMPARE(tar.exitCode(), 0);
        } else {
            // The target lies in a subfolder, which checksums() also walks, so a file created
            // beside the target is noticed as well as one beside the link.
            QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("elsewhere"))));
            writeFile(dir.filePath(QStringLiteral("elsewhere/target.box")), damaged);
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere/target.box")), box));
        }
        const std::map<QString, QByteArray> before = checksums(dir.path());
        QVERIFY(QFileInfo(box).size() > 0);

        const Run dump = tool({"dump", box});
        QCOMPARE(dump.code, 4);
        QCOMPARE(dump.out, dumped);
        QVERIFY2(dump.err.contains(": bad frame at offset "), dump.err.constData());
        const Run get = tool({"get", box, "pinned"});
        // A key that is not found gives 1 even when there is damage; 4 means the value was printed
        // but the file has damage.
        QCOMPARE(get.code, dumped.isEmpty() ? 1 : 4);
        QCOMPARE(get.out, QByteArray(dumped.isEmpty() ? "" : "true\n"));
        QVERIFY2(get.err.contains(": bad frame at offset "), get.err.constData());

        QCOMPARE(checksums(dir.path()), before);
    }

    void changingCommandsRefuseOddFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("why");
        QTest::newRow("symlink") << "symlink" << QByteArray("it is a symbolic link");
        QTest::newRow("folder") << "folder" << QByteArray("it is not a regular file");
        QTest::newRow("fifo") << "fifo" << QByteArray("it is not a regular file");
    }

    void changingCommandsRefuseOddFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, why);

        QTemporaryDir dir;
        const QString box = dir.filePath(QStringLiteral("x.box"));
        const QString target = dir.filePath(QStringLiteral("target"));
        // The torn tail is bait: a command that followed the link would repair the target and so
        // change its checksum.
        writeFile(target, frameOf("pinned", true) + "torn");
        // Opening the fifo in the ordinary way would wait for a writer; such a hang shows up as
        // code -1 from tool().
        if (kind == "symlink")
            QVERIFY(QFile::link(target, box));
        else if (kind == "folder")
            QVERIFY(QDir().mkpath(box));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(box).constData(), 0600), 0);
        const std::map<QString, QByteArray> before = checksums(dir.path());

        for (const QStringList &arguments :
             {QStringList{"put", box, "k", "null"}, QStringList{"delete", box, "pinned"},
              QStringList{"compact", box}}) {
            const Run run = tool(arguments);
            QCOMPARE(run.code, 1);
            QVERIFY2(run.err.startsWith("camloom-box: will not change " + box.toUtf8() + ": " + why),
                     run.err.constData());
        }
        QCOMPARE(checksums(dir.path()), before);
    }

    // Code 2 is for arguments that are wrong in themselves, code 1 for a well-formed command on a
    // box that does not exist. "F" stands for the path of that box.
    void refusesBadUsage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::newRow("no command") << QStringList{} << 2;
        QTest::newRow("unknown command") << QStringList{"list", "x.box"} << 2;
        QTest::newRow("missing value") << QStringList{"put", "F", "k"} << 2;
        QTest::newRow("value without a form") << QStringList{"put", "F", "k", "3"} << 2;
        QTest::newRow("int that is not one") << QStringList{"put", "F", "k", "int:3x"} << 2;
        // 4294967296 is 2^32, one more than the largest 32-bit key.
        QTest::newRow("integer key out of range") << QStringList{"get", "F", "int:4294967296"} << 2;
        QTest::newRow("upper-case box name") << QStringList{"dump", "Settings.box"} << 2;
        QTest::newRow("no such box") << QStringList{"dump", "F"} << 1;
    }

    void refusesBadUsage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        for (QString &argument : arguments) {
            if (argument == "F")
                argument = m_dir.path() + QStringLiteral("/absent.box");
        }
        const Run run = tool(arguments);
        QCOMPARE(run.code, code);
        QVERIFY(!run.err.isEmpty());
        // The put rows matter here: their arguments must be refused before a box file is created.
        QVERIFY(!QFileInfo::exists(m_dir.path() + QStringLiteral("/absent.box")));
    }
};

QTEST_GUILESS_MAIN(TestBoxTool)
#include "tst_boxtool.moc"
