// Settings box figures: open time of large files, put latency, compaction time, and the search for good
// frames behind damage. Prints medians (and p99 for puts). Goals: open of 100,000 frames under 50 ms, put
// median under 50 µs, a scan of 1 MiB of hostile bytes under 1 s.
#include "store/box.h"
#include "store/boxcodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace camloom;

namespace {

double percentile(std::vector<double> samples, double p)
{
    std::sort(samples.begin(), samples.end());
    const size_t index = std::min(samples.size() - 1, size_t(p * double(samples.size())));
    return samples[index];
}

double medianOf(int runs, const std::function<double()> &once)
{
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i)
        samples.push_back(once());
    return percentile(samples, 0.5);
}

void writeFrames(const QString &path, int keys, int timesEach)
{
    QByteArray bytes;
    for (int round = 0; round < timesEach; ++round) {
        for (int k = 0; k < keys; ++k)
            BoxCodec::appendFrame(bytes, BoxKey(QStringLiteral("setting%1").arg(k)),
                                  QVariant(double(round) / 7));
    }
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

qsizetype frameCount(const QString &path)
{
    QFile file(path);
    qsizetype frames = 0;
    if (file.open(QIODevice::ReadOnly))
        BoxCodec::scan(file.readAll(), [&](BoxCodec::Frame &&) { ++frames; });
    return frames;
}

double openMs(const QString &folder)
{
    QElapsedTimer timer;
    timer.start();
    Box::Opened opened = Box::open(folder, QStringLiteral("bench"));
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!opened.box)
        std::fprintf(stderr, "open failed: %s\n", qPrintable(opened.result.message));
    return ms;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString folder = dir.path();
    const QString data = folder + QStringLiteral("/bench.box");

    struct Shape
    {
        const char *name;
        int keys;
        int timesEach;
    };
    for (const Shape shape : {Shape{"one key written 100,000 times", 1, 100000},
                              Shape{"1,000 keys written 100 times each", 1000, 100}}) {
        writeFrames(data, shape.keys, shape.timesEach);
        const double ms = medianOf(9, [&] { return openMs(folder); });
        std::printf("open, %-36s median %8.2f ms  (goal < 50 ms)\n", shape.name, ms);

        Box::Opened opened = Box::open(folder, QStringLiteral("bench"));
        const double compactMs = [&] {
            QElapsedTimer timer;
            timer.start();
            opened.box->compact().waitForFinished();
            return double(timer.nsecsElapsed()) / 1e6;
        }();
        std::printf("compaction of that file to %5d frames         %8.2f ms\n", shape.keys, compactMs);
        opened.box.reset();
    }

    // Damage: after a bad frame every later position whose length fits is checked for a good checksum.
    // Hostile bytes make a quarter of all positions claim 512 KiB and another quarter 2 KiB.
    struct Damaged
    {
        const char *name;
        QByteArray bytes;
    };
    QByteArray hostile;
    for (int i = 0; i < (1 << 20) / 4; ++i)
        hostile.append("\x00\x00\x08\x00", 4);
    QByteArray noise(1 << 20, Qt::Uninitialized);
    quint32 seed = 14;
    for (char &c : noise) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    QByteArray behind = noise;
    BoxCodec::appendFrame(behind, BoxKey("found"), QVariant(true));
    for (const Damaged &damaged : {Damaged{"1 MiB of random bytes, then a frame", behind},
                                   Damaged{"1 MiB of hostile lengths", hostile}}) {
        const double ms = medianOf(5, [&] {
            QElapsedTimer timer;
            timer.start();
            BoxCodec::scan(damaged.bytes, [](BoxCodec::Frame &&) {});
            return double(timer.nsecsElapsed()) / 1e6;
        });
        std::printf("scan, %-36s median %8.2f ms  (goal < 1000 ms)\n", damaged.name, ms);
    }

    // A settings-sized box: five keys, a long run of single puts (a compaction every 61 stale frames).
    QFile::remove(data);
    Box::Opened opened = Box::open(folder, QStringLiteral("bench"));
    Box &box = *opened.box;
    const char *keys[] = {"pinned", "opacity", "fullscreen", "gridColumns", "autoHideControls"};
    std::vector<double> callUs;
    std::vector<double> doneUs;
    for (int i = 0; i < 20000; ++i) {
        QElapsedTimer timer;
        timer.start();
        QFuture<BoxResult> future = box.put(BoxKey(keys[i % 5]), QVariant(double(i % 100) / 100));
        callUs.push_back(double(timer.nsecsElapsed()) / 1e3);
        future.waitForFinished();
        doneUs.push_back(double(timer.nsecsElapsed()) / 1e3);
    }
    std::printf(
        "put, time in the caller's thread       median %8.2f µs  p99 %8.2f µs  (goal median < 50 µs)\n",
        percentile(callUs, 0.5), percentile(callUs, 0.99));
    std::printf("put, until the frame is in the file    median %8.2f µs  p99 %8.2f µs\n",
                percentile(doneUs, 0.5), percentile(doneUs, 0.99));

    // The timed part is the compaction alone: the file is first brought to five live frames and 50 stale
    // ones (fewer than make a compaction due by themselves), with every write finished before the clock
    // starts.
    qsizetype framesBefore = 0;
    const double smallCompactMs = medianOf(21, [&] {
        box.compact().waitForFinished();
        QFuture<BoxResult> last;
        for (int i = 0; i < 50; ++i)
            last = box.put(BoxKey("opacity"), QVariant(double(i) / 50));
        last.waitForFinished();
        box.flush().waitForFinished();
        framesBefore = frameCount(box.dataPath());
        QElapsedTimer timer;
        timer.start();
        box.compact().waitForFinished();
        return double(timer.nsecsElapsed()) / 1e6;
    });
    std::printf("compaction of a 5-key box from %lld frames (sync, rename, folder sync) median %6.2f ms\n",
                static_cast<long long>(framesBefore), smallCompactMs);
    return 0;
}
