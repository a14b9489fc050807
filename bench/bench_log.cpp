// How much one log call costs, with the 500-entry cap in force.
#include "log/loggingservice.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

// Times verbose calls on a log that is already full, so the figure is the steady cost at the cap
// and not that of a growing list.
static void BM_LogCall(benchmark::State &state)
{
    camloom::LoggingService log;
    for (int i = 0; i < camloom::LoggingService::MaxEntries; ++i)
        log.info(QStringLiteral("Bench"), QStringLiteral("warm-up"));
    // Built outside the loop to keep its construction out of the timing.
    const QString message = QStringLiteral("[ffmpeg_0 stderr] frame=  120 fps= 30 q=5.0 size=   1024kB");
    for (auto _ : state) {
        log.verbose(QStringLiteral("FFmpegCamera"), message);
        if (state.iterations() % 4096 == 0)
            QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_LogCall);

int main(int argc, char **argv)
{
    // Created before the benchmarks run, as their body calls processEvents.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
