// Splitter throughput on a real Motion-JPEG stream (>= 100 MB of 1280x720 frames at -q:v 5, made once
// with ffmpeg), fed in 64 KiB reads like a pipe delivers them. The byte-by-byte splitter (every byte
// visited and appended to a growable buffer, each frame copied out at its end marker) runs in the same
// process as the baseline. Prints the median of several passes for both and their ratio.
//
//   bench_splitter [stream.mjpeg]     default: $TMPDIR/camloom-bench-720p-q5.mjpeg, made when missing
#include "camera/capture/mjpegsplitter.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace camloom;

namespace {

// Decimal megabytes, as in the printed stream size.
constexpr qint64 MinimumBytes = 100LL * 1000 * 1000;
constexpr qsizetype ReadSize = 64 * 1024;
// Odd, so median() picks the speed of a real pass.
constexpr int Passes = 7;

// The definition taken literally: every position visited, every in-frame byte appended on its own.
class ByteByByteSplitter
{
public:
    // The buffer and the in-frame flag outlive the call, so a frame may span many reads. A marker
    // is recognised only when both its bytes arrive in the same call.
    template<typename OnFrame> void feed(const char *data, qsizetype n, OnFrame &&onFrame)
    {
        for (qsizetype i = 0; i < n;) {
            const auto byte = static_cast<unsigned char>(data[i]);
            // The last byte of a read has no successor to look at, so it can only be stored or
            // skipped, never begin a marker.
            if (i + 1 < n) {
                const auto next = static_cast<unsigned char>(data[i + 1]);
                if (byte == 0xFF && next == 0xD8) {
                    // A start marker inside an open frame drops what was gathered, which is how a
                    // frame whose end marker was missed gets lost. The marker's own bytes are not
                    // consumed here: they fall through to the append below, one per turn.
                    m_buffer.clear();
                    m_inFrame = true;
                }
                if (m_inFrame && byte == 0xFF && next == 0xD9) {
                    m_buffer.push_back(byte);
                    m_buffer.push_back(next);
                    // The frame gets its own copy, because the buffer is cleared and reused right
                    // after the callback.
                    onFrame(QByteArray(reinterpret_cast<const char *>(m_buffer.data()),
                                       qsizetype(m_buffer.size())));
                    m_buffer.clear();
                    m_inFrame = false;
                    // Steps over both marker bytes; the continue skips the append and the single
                    // step below.
                    i += 2;
                    continue;
                }
            }
            if (m_inFrame)
                m_buffer.push_back(byte);
            ++i;
        }
    }

private:
    std::vector<unsigned char> m_buffer;
    bool m_inFrame = false;
};

// Returns the path of a stream of at least MinimumBytes, or an empty string on failure. A missing
// file counts as size 0 and is made.
QString ensureStream(const QString &path)
{
    if (QFileInfo(path).size() >= MinimumBytes)
        return path;
    std::printf("making %s (1280x720 testsrc2, -q:v 5) ...\n", qPrintable(path));
    std::fflush(stdout);
    // Tries 1500, 3000, 6000 and 12000 frames, each run overwriting the last. The first is enough
    // if frames average about 66.7 KB, the last if they average about 8.3 KB.
    for (int frames = 1500; frames <= 12000; frames *= 2) {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                      QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                      QStringLiteral("-i"), QStringLiteral("testsrc2=size=1280x720:rate=30"),
                      QStringLiteral("-frames:v"), QString::number(frames), QStringLiteral("-f"),
                      QStringLiteral("mjpeg"), QStringLiteral("-q:v"), QStringLiteral("5"), path});
        // -1 lifts QProcess's default limit of 30 s, which a long encode could exceed.
        if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
            std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
            return {};
        }
        if (QFileInfo(path).size() >= MinimumBytes)
            return path;
    }
    return {};
}

struct Pass
{
    double seconds = 0;
    qint64 frames = 0;
    qint64 frameBytes = 0;
};

// The run fills in the counts and the time is added afterwards. Building and destroying the
// splitter falls inside the timed span.
template<typename Run> Pass timePass(Run &&run)
{
    const auto start = std::chrono::steady_clock::now();
    Pass pass = run();
    pass.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return pass;
}

// Takes a copy, so sorting leaves the caller's order alone. Needs at least one value; of seven it
// returns index 3, the fourth smallest.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString path =
        ensureStream(argc > 1 ? QString::fromLocal8Bit(argv[1])
                              : QDir::tempPath() + QStringLiteral("/camloom-bench-720p-q5.mjpeg"));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no stream to split\n");
        return 1;
    }
    // The whole stream is in memory before any timing starts, so disk reads do not count.
    const QByteArray stream = file.readAll();
    const char *data = stream.constData();
    const qsizetype size = stream.size();

    // Each pass begins with a new splitter, so no partial frame carries over from the pass before.
    const auto memchrPass = [&] {
        MjpegSplitter splitter;
        Pass pass;
        for (qsizetype offset = 0; offset < size; offset += ReadSize) {
            // Wraps the bytes without copying them, which is valid as long as stream lives. The
            // minimum shortens the last read: 100,000,000 bytes make 1525 full reads and one of
            // 57,600.
            const QByteArray chunk =
                QByteArray::fromRawData(data + offset, std::min(ReadSize, size - offset));
            splitter.feed(chunk, [&](QByteArray &&frame) {
                ++pass.frames;
                pass.frameBytes += frame.size();
            });
        }
        return pass;
    };
    const auto bytePass = [&] {
        ByteByByteSplitter splitter;
        Pass pass;
        for (qsizetype offset = 0; offset < size; offset += ReadSize) {
            splitter.feed(data + offset, std::min(ReadSize, size - offset), [&](QByteArray &&frame) {
                ++pass.frames;
                pass.frameBytes += frame.size();
            });
        }
        return pass;
    };

    std::vector<double> fast;
    std::vector<double> slow;
    // Both keep the last pass only; the counts are used after the loop, while the speeds go into
    // the vectors.
    Pass fastPass;
    Pass slowPass;
    for (int i = 0; i < Passes; ++i) {
        // Interleaved, so both see the same machine load.
        fastPass = timePass(memchrPass);
        slowPass = timePass(bytePass);
        // Bytes per second in units of 1e9: 100 MB in 0.02 s is 5 GB/s.
        fast.push_back(double(size) / fastPass.seconds / 1e9);
        slow.push_back(double(size) / slowPass.seconds / 1e9);
    }
    // The baseline misses a marker cut by a read boundary; nothing else may differ.
    if (fastPass.frames < slowPass.frames || fastPass.frames - slowPass.frames > size / ReadSize) {
        // A boundary can cut one marker at most, and a cut marker costs at most one frame. For
        // 100,000,000 bytes the allowed gap is therefore 1525 frames.
        std::fprintf(stderr, "splitters disagree: %lld frames against %lld\n", fastPass.frames,
                     slowPass.frames);
        return 1;
    }

    const double fastMedian = median(fast);
    const double slowMedian = median(slow);
    std::printf("stream: %s, %.1f MB, %lld frames (%.1f KB each), %lld KiB reads, median of %d passes\n",
                qPrintable(QFileInfo(path).fileName()), double(size) / 1e6, fastPass.frames,
                double(fastPass.frameBytes) / double(fastPass.frames) / 1e3, ReadSize / 1024, Passes);
    std::printf("MjpegSplitter (memchr, one copy per frame): %6.2f GB/s\n", fastMedian);
    std::printf("byte-by-byte baseline:                      %6.2f GB/s\n", slowMedian);
    // The ratio of the two medians, not the median of the ratios per pass.
    std::printf("ratio: %.1fx\n", fastMedian / slowMedian);
    if (slowPass.frames != fastPass.frames)
        std::printf("the baseline lost %lld frame(s) to markers cut by a read boundary\n",
                    fastPass.frames - slowPass.frames);
    return 0;
}
