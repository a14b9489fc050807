// Whether a recording's MP4 was finished: what decides if a recording ended by a signal was saved.
#include "camera/media/mp4file.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTest>

using namespace camloom;

namespace {

// Builds one MP4 box: a big-endian 32-bit size, the four-letter type, then the body. The size
// counts its own 8 header bytes, so box("moov") is 8 bytes long and box("ftyp", "isom") is 12.
QByteArray box(const char *type, const QByteArray &body = {})
{
    QByteArray head(4, '\0');
    qToBigEndian<quint32>(quint32(8 + body.size()), head.data());
    return head + type + body;
}

} // namespace

class TestMp4File : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QByteArray m_finished; // one second that ffmpeg wrote to the end

private Q_SLOTS:
    // Qt Test runs this once before the other slots, so m_finished is filled by the time the data
    // rows below copy and cut it.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString path = m_dir.filePath(QStringLiteral("whole.mp4"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("testsrc=size=320x240:rate=10:duration=1"), QStringLiteral("-c:v"),
                      QStringLiteral("libx264"), QStringLiteral("-y"), path});
        QVERIFY(ffmpeg.waitForFinished(60000));
        QCOMPARE(ffmpeg.exitCode(), 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        m_finished = file.readAll();
        // ffmpeg puts the index last unless asked otherwise; the cut rows below rely on it.
        QVERIFY(m_finished.lastIndexOf("moov") > m_finished.indexOf("mdat"));
    }

    void finishedOnlyWithItsIndex_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("finished");
        // A size field of 1 means the real size follows the type as 64 bits. Here that is 24: the
        // 16 header bytes made here plus the 8 body bytes the row appends, so moov starts at
        // offset 24.
        QByteArray longSize(16, '\0');
        qToBigEndian<quint32>(1, longSize.data());
        longSize.replace(4, 4, "free");
        qToBigEndian<quint64>(24, longSize.data() + 8);
        QByteArray pastEnd = box("ftyp");
        pastEnd += box("mdat", QByteArray(16, 'x'));
        // The ftyp box takes the first 8 bytes, so offset 8 is the size field of mdat. It changes
        // from 24 to 4096, while the whole row with its moov is only 40 bytes.
        qToBigEndian<quint32>(4096, pastEnd.data() + 8);

        QTest::newRow("written to the end") << m_finished << true;
        // The type comes after its 4-byte size, so stepping back 4 drops the whole index box,
        // header included.
        QTest::newRow("cut before its index") << m_finished.left(m_finished.lastIndexOf("moov") - 4) << false;
        QTest::newRow("only the file type") << box("ftyp", "isom") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("not an MP4") << QByteArray("GIF89a, or any other file at all") << false;
        QTest::newRow("a box longer than the file") << pastEnd + box("moov") << false;
        QTest::newRow("a box with a 64-bit size") << longSize + QByteArray(8, '\0') + box("moov") << true;
        // Size zero makes mdat reach to the end of the file, so the moov bytes after it are media
        // data and not an index.
        QTest::newRow("a box of size zero runs to the end")
            << box("ftyp") + QByteArray(4, '\0') + "mdat" + box("moov") << false;
    }

    void finishedOnlyWithItsIndex()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, finished);
        const QString path = m_dir.filePath(QStringLiteral("case.mp4"));
        QFile file(path);
        // Every row reuses case.mp4; truncating keeps a longer earlier row from leaving its tail
        // behind a shorter one.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        QCOMPARE(Mp4File::isFinished(path), finished);
    }

    void aMissingFileIsNotFinished()
    {
        QVERIFY(!Mp4File::isFinished(m_dir.filePath(QStringLiteral("none.mp4"))));
    }
};

QTEST_GUILESS_MAIN(TestMp4File)
#include "tst_mp4file.moc"
