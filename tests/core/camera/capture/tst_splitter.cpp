// Cutting a Motion-JPEG byte stream into frames, whatever the reads' boundaries.
#include "camera/capture/mjpegsplitter.h"

#include <QTest>

using namespace camloom;

namespace {

// Takes ints because 0xFF in braces would not narrow to char; the cast keeps the bit pattern. A
// list also keeps 0x00 bytes, at which a string literal would be cut short.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

const QByteArray SOI = bytes({0xFF, 0xD8});
const QByteArray EOI = bytes({0xFF, 0xD9});

// A small frame with the things real JPEGs hold between their markers: other 0xFF markers, stuffed 0xFF 00
// and fill bytes 0xFF FF.
QByteArray jpeg(const QByteArray &body)
{
    // The body must hold no start or end marker of its own, or the result would no longer be a
    // single frame. It adds 14 bytes around the body.
    return SOI + bytes({0xFF, 0xE0, 0x00, 0x10}) + body + bytes({0xFF, 0x00, 0x12, 0xFF, 0xFF, 0xC4}) + EOI;
}

// Built with SOI and EOI, so it must stay below them: globals in one file are initialised in order
// of definition. A is 19 bytes long, B 26.
const QByteArray A = jpeg("first");
const QByteArray B = jpeg("second frame");

struct Result
{
    QList<QByteArray> frames;
    qsizetype drops = 0;
};

// One splitter takes all the chunks in order, so a marker or frame begun in one chunk can end in a
// later one. The drop count is read after the last feed.
Result split(const QList<QByteArray> &chunks, qsizetype maxFrameBytes = MjpegSplitter::DefaultMaxFrameBytes)
{
    MjpegSplitter splitter(maxFrameBytes);
    Result result;
    for (const QByteArray &chunk : chunks)
        splitter.feed(chunk, [&](QByteArray &&frame) { result.frames.append(frame); });
    result.drops = splitter.oversizeDrops();
    return result;
}

// Offsets must ascend. The data's size is added as the last cut so that the tail is kept: "abcdef"
// cut at 2 and 4 gives "ab", "cd", "ef".
QList<QByteArray> cutAt(const QByteArray &data, QList<qsizetype> offsets)
{
    QList<QByteArray> chunks;
    qsizetype from = 0;
    offsets.append(data.size());
    for (qsizetype to : offsets) {
        chunks.append(data.mid(from, to - from));
        from = to;
    }
    return chunks;
}

} // namespace

class TestSplitter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chunkings_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<int>("maxFrameBytes");
        QTest::addColumn<QList<QByteArray>>("frames");
        QTest::addColumn<int>("drops");

        // The columns are int and QFETCH must name the same type, hence the casts here and for A's
        // size below.
        const int noCap = int(MjpegSplitter::DefaultMaxFrameBytes);
        QTest::newRow("one frame in one chunk") << QList<QByteArray>{A} << noCap << QList<QByteArray>{A} << 0;
        QTest::newRow("two frames in one chunk")
            << QList<QByteArray>{A + B} << noCap << QList<QByteArray>{A, B} << 0;
        QTest::newRow("one frame per chunk")
            << QList<QByteArray>{A, B} << noCap << QList<QByteArray>{A, B} << 0;
        // The first chunk ends in 0xFF and the next begins with 0x01: the held byte must not
        // become part of a marker or of B.
        QTest::newRow("junk before, between and after frames")
            << QList<QByteArray>{"noise" + EOI + "x" + A + bytes({0x00, 0xFF, 0xFF, 0xD9, 0xFF}),
                                 bytes({0x01}) + B + "tail"}
            << noCap << QList<QByteArray>{A, B} << 0;
        // The abandoned beginning is discarded without counting as an oversize drop.
        QTest::newRow("a second start marker restarts the frame")
            << QList<QByteArray>{SOI + "lost" + A} << noCap << QList<QByteArray>{A} << 0;
        QTest::newRow("restart across chunks")
            << QList<QByteArray>{SOI + "lost part", B} << noCap << QList<QByteArray>{B} << 0;
        QTest::newRow("end marker split between chunks")
            << QList<QByteArray>{A.chopped(1), A.right(1), B} << noCap << QList<QByteArray>{A, B} << 0;
        // The frame must still begin with the 0xFF that came in the earlier chunk.
        QTest::newRow("start marker split between chunks")
            << QList<QByteArray>{"junk" + A.left(1), A.mid(1)} << noCap << QList<QByteArray>{A} << 0;
        // The 0xFF held back at the chunk's end belongs to the frame, so both it and the 0x00 must
        // appear in the output.
        QTest::newRow("0xFF closing a chunk, then no marker")
            << QList<QByteArray>{A.left(8) + bytes({0xFF}), bytes({0x00}) + A.mid(8)} << noCap
            << QList<QByteArray>{A.left(8) + bytes({0xFF, 0x00}) + A.mid(8)} << 0;
        QTest::newRow("end marker with no frame open is ignored")
            << QList<QByteArray>{EOI, bytes({0xFF}), bytes({0xD9}), A} << noCap << QList<QByteArray>{A} << 0;
        QTest::newRow("empty chunks change nothing")
            << QList<QByteArray>{QByteArray(), A.left(5), QByteArray(), A.mid(5)} << noCap
            << QList<QByteArray>{A} << 0;

        // A stream that never sends its end marker: the frame is dropped past the cap and the splitter
        // resumes at the next start marker.
        const QByteArray endless = SOI + QByteArray(100, 'x');
        // 40 bytes fit under the cap of 64, but the second chunk brings the open frame to 102. B,
        // at 26 bytes, then comes through.
        QTest::newRow("oversize frame across chunks dropped, then recovery")
            << QList<QByteArray>{endless.left(40), endless.mid(40), B} << 64 << QList<QByteArray>{B} << 1;
        QTest::newRow("oversize frame within one chunk dropped")
            << QList<QByteArray>{jpeg(QByteArray(80, 'y')) + B} << 64 << QList<QByteArray>{B} << 1;
        // 52 bytes are held when the second chunk brings the frame to 84 with its end marker.
        // Finding the end must not rescue it, and A behind it in the same chunk must survive.
        QTest::newRow("oversize frame completed in the chunk that crossed the cap")
            << QList<QByteArray>{SOI + QByteArray(50, 'z'), QByteArray(30, 'z') + EOI + A} << 64
            << QList<QByteArray>{A} << 1;
        // The cap is inclusive: 19 bytes pass with a cap of 19.
        QTest::newRow("frame of exactly the cap kept")
            << QList<QByteArray>{A.left(3), A.mid(3)} << int(A.size()) << QList<QByteArray>{A} << 0;
    }

    void chunkings()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(int, maxFrameBytes);
        QFETCH(QList<QByteArray>, frames);
        QFETCH(int, drops);

        const Result result = split(chunks, maxFrameBytes);
        QCOMPARE(result.frames, frames);
        QCOMPARE(result.drops, qsizetype(drops));
    }

    // Pipe reads end anywhere: every way of cutting the stream into two or three reads, including inside
    // both markers, must give the frames of the whole stream.
    void everySplitPoint()
    {
        // The lone 0xFF right before B makes 0xFF 0xFF 0xD8, where the second 0xFF opens the
        // marker. The last 0xFF leaves half a marker pending at the end.
        const QByteArray stream = "junk" + A + bytes({0x00, 0xFF}) + B + bytes({0xFF});
        const QList<QByteArray> expected{A, B};
        QCOMPARE(split({stream}).frames, expected);
        for (qsizetype i = 1; i < stream.size(); ++i) {
            QCOMPARE(split(cutAt(stream, {i})).frames, expected);
            for (qsizetype j = i + 1; j < stream.size(); ++j) {
                const Result result = split(cutAt(stream, {i, j}));
                // Compared by hand so that a failure names the two cuts.
                if (result.frames != expected)
                    QFAIL(qPrintable(QStringLiteral("cut at %1 and %2").arg(i).arg(j)));
            }
        }
    }

    // No chunk holds a whole marker, so each one is found only if the splitter remembers the byte
    // before.
    void oneByteReads()
    {
        const QByteArray stream = A + "gap" + B;
        QList<QByteArray> chunks;
        for (char c : stream)
            chunks.append(QByteArray(1, c));
        QCOMPARE(split(chunks).frames, (QList<QByteArray>{A, B}));
    }

    // Frames are the receiver's own: they neither alias the reads nor each other.
    void framesAreIndependentCopies()
    {
        QByteArray chunk = A + B;
        MjpegSplitter splitter;
        QList<QByteArray> frames;
        splitter.feed(chunk, [&](QByteArray &&frame) { frames.append(frame); });
        QCOMPARE(frames.size(), 2);
        // A frame sharing the chunk's buffer would survive the fill below, since writing to a
        // shared QByteArray detaches it first; only the addresses show that case.
        QVERIFY(frames[0].constData() < chunk.constData() ||
                frames[0].constData() >= chunk.constData() + chunk.size());
        // Overwrites the bytes the frames were cut from, which would show in a frame that merely
        // points into them.
        chunk.fill('\0');
        QCOMPARE(frames, (QList<QByteArray>{A, B}));
    }
};

QTEST_GUILESS_MAIN(TestSplitter)
#include "tst_splitter.moc"
