// The library of the recordings folder and exports from continuous files: the folder is the record (files
// copied in or deleted by hand show as they are), and an export across two files is one file of the asked
// length, copied, that plays.
#include "camera/archive/recordedfile.h"
#include "camera/archive/segmentexport.h"
#include "camera/media/segmentoutput.h"
#include "camera/recordinglibrary.h"
#include "platform/urllauncher.h"

#include "testenv.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace camloom;

namespace {

// Stands in for the desktop: it keeps each URL and reports success, so play() and showInFolder()
// can be checked without a player or file manager opening.
class RecordingLauncher : public UrlLauncher
{
public:
    bool openExternal(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

// Three files of four seconds each as a continuous recording writes them, named for starts four seconds
// apart from `start`, last written where each ends.
QStringList writeSegments(const QString &folder, const QDateTime &start)
{
    QDir().mkpath(folder);
    QProcess ffmpeg;
    // The muxer's own numbering here: the clock of a fast encode would give every file the same name.
    QStringList arguments{QStringLiteral("-hide_banner"),
                          QStringLiteral("-loglevel"),
                          QStringLiteral("error"),
                          QStringLiteral("-f"),
                          QStringLiteral("lavfi"),
                          QStringLiteral("-i"),
                          QStringLiteral("testsrc2=size=320x240:rate=25:duration=12"),
                          QStringLiteral("-c:v"),
                          QStringLiteral("libx264"),
                          QStringLiteral("-preset"),
                          QStringLiteral("ultrafast"),
                          QStringLiteral("-pix_fmt"),
                          QStringLiteral("yuv420p")};
    // The segment muxer can only begin a new file at a key frame, so the encode has to place them
    // where the four-second cuts are due.
    arguments += SegmentOutput::keyFrames();
    QStringList output =
        SegmentOutput::arguments(Segments{folder, QStringLiteral("x"), std::chrono::seconds(4)});
    // The value goes before its flag. With the flag gone first, indexOf() would give -1 and
    // removeAt(0) would drop an unrelated argument.
    output.removeAt(output.indexOf(QStringLiteral("-segment_atclocktime")) + 1);
    output.removeAt(output.indexOf(QStringLiteral("-segment_atclocktime")));
    // With strftime on, the %d in the name below would be the day of the month; off, it is the
    // muxer's counter: part0, part1, part2.
    output.replace(output.indexOf(QStringLiteral("-strftime")) + 1, QStringLiteral("0"));
    output.last() = folder + QStringLiteral("/part%d.mp4");
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments + output);
    // A failed encode is not reported from here. The tests notice it by the missing files, through
    // exists() or the count of recordings.
    ffmpeg.waitForFinished(60000);
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        // With a start of 09:00:00 the names say 09-00-00, 09-00-04 and 09-00-08.
        const QDateTime at = start.addSecs(4 * i);
        const QString path = folder + QStringLiteral("/Gate_") +
                             at.toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss")) + QStringLiteral(".mp4");
        QFile::rename(folder + QStringLiteral("/part%1.mp4").arg(i), path);
        // Qt sets a file time only on an open file, and ReadWrite keeps the content where
        // WriteOnly alone would empty it. The second file, named 09-00-04, gets 09:00:08 as its
        // last write.
        QFile file(path);
        if (file.open(QIODevice::ReadWrite))
            file.setFileTime(at.addSecs(4), QFileDevice::FileModificationTime);
        paths.append(path);
    }
    return paths;
}

} // namespace

class TestLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The files meet at seconds 4 and 8, so 2 to 7 needs two files, 0 to 3 only the first, and 3
    // to 10 all three with the middle one whole.
    void exportAcrossTwoFiles_data()
    {
        QTest::addColumn<int>("fromSecond");
        QTest::addColumn<int>("toSecond");
        QTest::newRow("across the first cut") << 2 << 7;
        QTest::newRow("from the very start") << 0 << 3;
        QTest::newRow("across both cuts") << 3 << 10;
    }

    void exportAcrossTwoFiles()
    {
        QFETCH(int, fromSecond);
        QFETCH(int, toSecond);
        QTemporaryDir dir;
        const QDateTime start(QDate(2025, 3, 4), QTime(9, 0, 0));
        // The files must lie where RecordingLayout puts a camera's continuous recordings, because
        // scan() is given only the root folder below.
        const QString folder = RecordingLayout::continuousFolder(dir.path(), QStringLiteral("ffmpeg_0"));
        const QStringList paths = writeSegments(folder, start);
        for (const QString &path : paths)
            QVERIFY2(QFile::exists(path), qPrintable(path));
        QList<RecordedFile> segments;
        for (const RecordedFile &file : RecordingLayout::scan(dir.path()))
            segments.append(file);
        QCOMPARE(segments.size(), 3);

        const QDateTime from = start.addSecs(fromSecond);
        const QDateTime to = start.addSecs(toSecond);
        // Nothing here creates the exports folder, so write() has to. The slash in the camera's
        // name must not become a folder of its own: " / " turns into three underscores.
        const QString output = dir.filePath(QStringLiteral("exports/") +
                                            SegmentExport::fileName(QStringLiteral("Gate / 1"), from, to));
        const SegmentExport::Result result = QCoro::waitFor(SegmentExport::write(segments, from, to, output));
        QCOMPARE(result.error, QString());
        QCOMPARE(result.path, output);
        QCOMPARE(QFileInfo(output).fileName(),
                 QStringLiteral("Gate___1_2025-03-04T09-00-%1_to_2025-03-04T09-00-%2.mp4")
                     .arg(fromSecond, 2, 10, QLatin1Char('0'))
                     .arg(toSecond, 2, 10, QLatin1Char('0')));
        // No unfinished file may stay beside the result.
        QVERIFY(!QFile::exists(output + QStringLiteral(".part")));
        const test::VideoProbe probe = test::probeVideo(output);
        QCOMPARE(probe.codec, QStringLiteral("h264"));
        // To the key frame at or before the start: one second a key frame here.
        const double asked = toSecond - fromSecond;
        // The copy can begin up to one key frame early, plus 0.05 s of slack: for 2 to 7, five
        // seconds are asked and 3.95 to 6.05 s pass.
        QVERIFY2(probe.duration >= asked - 1.05 && probe.duration <= asked + 1.05,
                 qPrintable(QStringLiteral("%1 s for %2 s").arg(probe.duration).arg(asked)));
        // Decoding the whole export shows whether the joins between files hold, which the codec
        // and the duration alone would not.
        QCOMPARE(test::decodeProblems(output), QString());
    }

    void exportRefusesWhatItCannotDo()
    {
        QTemporaryDir dir;
        const QDateTime start(QDate(2025, 3, 4), QTime(9, 0, 0));
        // This recording exists only as a description, with no file on disk. Its times run from
        // 09:00 to 09:10, so the first request lies within it and only the name stands in the way.
        RecordedFile file;
        file.path = dir.filePath(QStringLiteral("a\nfile 'b.mp4"));
        file.kind = RecordedFile::Kind::Continuous;
        file.start = start;
        file.modified = start.addSecs(600);
        const QString output = dir.filePath(QStringLiteral("out.mp4"));
        // A name with a line break would add lines of its own to ffmpeg's list.
        QVERIFY(!SegmentExport::concatScript({file}, start, start.addSecs(5)).has_value());
        QVERIFY(
            !QCoro::waitFor(SegmentExport::write({file}, start, start.addSecs(5), output)).error.isEmpty());
        // A day later is past the recording's last write, so no segment overlaps. The wording of
        // the error shows that this is found before the bad name matters.
        const SegmentExport::Result none = QCoro::waitFor(
            SegmentExport::write({file}, start.addDays(1), start.addDays(1).addSecs(5), output));
        QVERIFY(none.error.startsWith(QLatin1String("nothing was recorded")));
        // An end before the start is refused too.
        QVERIFY(
            !QCoro::waitFor(SegmentExport::write({file}, start.addSecs(5), start, output)).error.isEmpty());
        QVERIFY(!QFile::exists(output));
    }

    // Files copied in by hand appear, files deleted by hand go, at the next look; deleting from the library
    // removes the file itself; each row gets its picture.
    void folderIsTheRecord()
    {
        test::TestEnv env;
        QTemporaryDir dir;
        const QDateTime start = QDateTime::currentDateTime().addSecs(-3600);
        const QStringList segments =
            writeSegments(RecordingLayout::continuousFolder(dir.path(), QStringLiteral("ffmpeg_0")), start);
        RecordingLauncher launcher;
        RecordingLibrary library(nullptr, &launcher);
        // Watches the model through every refresh and removal below and fails the test if its rows
        // and signals disagree, so it has to be attached before the library fills.
        QAbstractItemModelTester tester(&library);
        library.setFolder(dir.path());
        // The pictures go inside the scanned folder, yet the counts below allow rows for
        // recordings only.
        library.setThumbnailFolder(dir.filePath(QStringLiteral(".thumbs")));
        library.refresh();
        QCOMPARE(library.count(), 3);
        QCOMPARE(library.continuousCameras().size(), 1);

        // Placed in the root and not in a camera's continuous folder, which is why its kind is
        // expected to be manual.
        const QString copied = dir.filePath(QStringLiteral("Porch_2024-12-24T18-30-00.mp4"));
        QVERIFY(QFile::copy(segments.first(), copied));
        QVERIFY(QFile::remove(segments.last()));
        library.refresh();
        // One file came and one went, so the count stays at three and proves little; the names
        // tell the change.
        QCOMPARE(library.count(), 3);
        QStringList names;
        for (int row = 0; row < library.rowCount(); ++row)
            names << library.data(library.index(row), RecordingLibrary::FileNameRole).toString();
        QVERIFY2(names.contains(QStringLiteral("Porch_2024-12-24T18-30-00.mp4")),
                 qPrintable(names.join(u' ')));
        QVERIFY(!names.contains(QFileInfo(segments.last()).fileName()));
        // The row is looked up because no order is assumed. It stays valid only until the next
        // refresh or removal.
        const int porch = int(names.indexOf(QStringLiteral("Porch_2024-12-24T18-30-00.mp4")));
        QCOMPARE(library.data(library.index(porch), RecordingLibrary::KindRole).toString(),
                 QStringLiteral("manual"));
        // Camera, day and time can only come from the file's name, since the content is a copy of
        // a segment recorded an hour ago.
        QCOMPARE(library.data(library.index(porch), RecordingLibrary::SectionRole).toString(),
                 QStringLiteral("Porch \u00b7 2024-12-24"));
        QCOMPARE(library.data(library.index(porch), RecordingLibrary::StartRole).toString(),
                 QStringLiteral("18:30:00"));

        QVERIFY(library.play(porch));
        QCOMPARE(launcher.opened.last(), QUrl::fromLocalFile(copied));
        QVERIFY(library.showInFolder(porch));
        QCOMPARE(launcher.opened.last(), QUrl::fromLocalFile(dir.path()));

        // Pictures arrive after refresh() has returned, while the event loop runs, so this polls
        // until no row lacks one, for 30 s at most.
        QVERIFY(test::waitUntil(
            [&] {
                for (int row = 0; row < library.rowCount(); ++row)
                    if (library.data(library.index(row), RecordingLibrary::ThumbnailRole)
                            .toString()
                            .isEmpty())
                        return false;
                return true;
            },
            30000));

        // The file and its row go at once, without a refresh; from here on porch no longer names
        // this recording.
        QVERIFY(library.remove(porch));
        QVERIFY(!QFile::exists(copied));
        QCOMPARE(library.count(), 2);
        // A row out of range is turned down and nothing is deleted.
        QVERIFY(!library.remove(99));
    }

    void lengthsAndTimes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("time");
        QTest::newRow("with seconds")
            << QStringLiteral("2025-03-04 09:05:07") << QDateTime(QDate(2025, 3, 4), QTime(9, 5, 7));
        QTest::newRow("with T") << QStringLiteral("2025-03-04T09:05:07")
                                << QDateTime(QDate(2025, 3, 4), QTime(9, 5, 7));
        // Spaces around the text are ignored and missing seconds count as zero.
        QTest::newRow("minutes") << QStringLiteral(" 2025-03-04 09:05 ")
                                 << QDateTime(QDate(2025, 3, 4), QTime(9, 5));
        QTest::newRow("as in a file name")
            << QStringLiteral("2025-03-04T09-05-07") << QDateTime(QDate(2025, 3, 4), QTime(9, 5, 7));
        // Text that is no time gives an invalid QDateTime, and Qt treats two invalid ones as
        // equal, so the same comparison serves these rows.
        QTest::newRow("no such hour") << QStringLiteral("2025-03-04 25:00") << QDateTime();
        QTest::newRow("words") << QStringLiteral("yesterday") << QDateTime();
    }

    void lengthsAndTimes()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, time);
        QCOMPARE(RecordingLibrary::parseTime(text), time);
        // Lengths are in milliseconds: 65000 is 65 s, or 01:05. Hours appear only when there are
        // some and are not padded, so 10805000 gives 3:00:05.
        QCOMPARE(RecordingLibrary::lengthText(65000), QStringLiteral("01:05"));
        QCOMPARE(RecordingLibrary::lengthText(3 * 3600000 + 5000), QStringLiteral("3:00:05"));
    }
};

// No display is needed, but the core application is: child processes and awaited coroutines depend
// on its event loop.
QTEST_GUILESS_MAIN(TestLibrary)
#include "tst_library.moc"
