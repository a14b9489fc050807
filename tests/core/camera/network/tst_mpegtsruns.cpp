// A camera's own packets as the live capture carries them: MPEG-TS from a real ffmpeg cut into runs at its
// key frames, each key run readable on its own (tables first, then a key frame), and what is kept since the
// last key frame bounded.
#include "camera/capture/packethistory.h"
#include "camera/network/mpegtsruns.h"
#include "testenv.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace camloom;

namespace {

// Three seconds of H.264 at 10 fps with a key frame every 10 pictures, as ffmpeg copies a camera's.
QByteArray clip()
{
    return test::h264MpegTs(QStringLiteral("testsrc2=size=320x240:rate=10"), 3, 10);
}

struct Run
{
    QByteArray bytes;
    bool keyFrame;
};

QList<Run> cut(const QByteArray &stream, const QList<int> &chunkSizes, MpegTsRuns &runs)
{
    QList<Run> out;
    qsizetype at = 0;
    for (int i = 0; at < stream.size(); ++i) {
        const qsizetype size = chunkSizes.at(i % chunkSizes.size());
        runs.feed(stream.mid(at, size), [&](QByteArray &&run, bool key) { out.append({run, key}); });
        at += size;
    }
    return out;
}

// ffprobe's packet flags of a file: "K" for a key frame.
QStringList packetFlags(const QString &path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                            "packet=flags", "-of", "csv=p=0", path});
    probe.waitForFinished(30000);
    QStringList flags;
    for (const QByteArray &line : probe.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty())
            flags << QString::fromLatin1(line.trimmed());
    }
    return flags;
}

} // namespace

class TestMpegTsRuns : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_clip = clip();
        QVERIFY(m_clip.size() > 10 * MpegTsRuns::PacketSize);
    }

    // However the pipe cuts the stream, the runs are the same: one per key frame, each of whole packets,
    // and together every byte of the stream plus the tables put before each key frame.
    void runsStartAtKeyFrames_data()
    {
        QTest::addColumn<QList<int>>("chunks");
        QTest::newRow("whole packets") << QList<int>{188 * 7};
        QTest::newRow("odd sizes") << QList<int>{1, 187, 189, 4096, 33};
        QTest::newRow("one read") << QList<int>{1 << 24};
    }
    void runsStartAtKeyFrames()
    {
        QFETCH(QList<int>, chunks);
        MpegTsRuns runs;
        const QList<Run> out = cut(m_clip, chunks, runs);
        QCOMPARE(runs.skippedBytes(), 0);
        int keys = 0;
        qsizetype total = 0;
        for (const Run &run : out) {
            QCOMPARE(run.bytes.size() % MpegTsRuns::PacketSize, 0);
            if (run.keyFrame) {
                ++keys;
                QCOMPARE(MpegTsRuns::pid(run.bytes.constData()), 0);
                QVERIFY(MpegTsRuns::startsKeyFrame(run.bytes.constData() + 2 * MpegTsRuns::PacketSize));
                total -= 2 * MpegTsRuns::PacketSize;
            }
            total += run.bytes.size();
        }
        QCOMPARE(keys, 3);
        QCOMPARE(total, m_clip.size());
    }

    // What the history keeps since the last key frame plays on its own, from a key frame: a recording that
    // starts now is a whole file from its first picture. Stray bytes between packets are skipped.
    void historyPlaysFromAKeyFrame()
    {
        QByteArray noisy = m_clip;
        noisy.insert(188 * 50, QByteArray("\x12\x34 noise", 8));
        MpegTsRuns runs;
        PacketHistory history;
        for (const Run &run : cut(noisy, {1000}, runs))
            history.add(run.bytes, run.keyFrame);
        QCOMPARE(runs.skippedBytes(), 8);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("since.ts")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (const QByteArray &run : history.runs())
            file.write(run);
        file.close();
        const QStringList flags = packetFlags(file.fileName());
        QCOMPARE(flags.size(), 10); // the last second: ten pictures
        QVERIFY2(flags.first().startsWith(QLatin1Char('K')), qPrintable(flags.join(' ')));
    }

    // A key-frame interval longer than the bound keeps nothing until the next key frame, rather than a run
    // that no longer starts at one.
    void historyOverItsBoundWaitsForTheNextKeyFrame()
    {
        PacketHistory history(1000);
        history.add(QByteArray(400, 'k'), true);
        history.add(QByteArray(400, 'p'), false);
        QCOMPARE(history.bytes(), 800);
        history.add(QByteArray(400, 'p'), false);
        QVERIFY(history.runs().isEmpty());
        history.add(QByteArray(100, 'p'), false);
        QVERIFY(history.runs().isEmpty());
        history.add(QByteArray(100, 'k'), true);
        QCOMPARE(history.runs().size(), 1);
    }

private:
    QByteArray m_clip;
};

QTEST_GUILESS_MAIN(TestMpegTsRuns)
#include "tst_mpegtsruns.moc"
