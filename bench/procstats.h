#pragma once

// Reading another process's CPU time, memory and threads from /proc, for benchmarks that measure the real
// app and ffplay from outside (Linux only).
#include "benchsupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

namespace camloom::bench {

inline qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

inline QByteArray readProcFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// User + system seconds from a /proc stat line, and the thread or program name in it.
inline std::optional<double> statSeconds(const QByteArray &stat, QByteArray *name = nullptr)
{
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    if (name)
        *name = stat.mid(open + 1, close - open - 1);
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 13)
        return std::nullopt;
    // Fields 14 and 15 of the line; the list starts at field 3.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

struct CpuTimes
{
    double total = 0; // the whole process, without its children
    // Mesa's software rasterizer threads ("llvmpipe-N"): drawing that a GPU does on a machine that has one.
    double rasterizer = 0;
};

inline std::optional<CpuTimes> cpuTimes(qint64 pid)
{
    const std::optional<double> total = statSeconds(readProcFile(QStringLiteral("/proc/%1/stat").arg(pid)));
    if (!total)
        return std::nullopt;
    CpuTimes times{*total, 0};
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QByteArray name;
        const std::optional<double> seconds =
            statSeconds(readProcFile(tasks + QLatin1Char('/') + task + QStringLiteral("/stat")), &name);
        if (seconds && name.startsWith("llvmpipe"))
            times.rasterizer += *seconds;
    }
    return times;
}

inline double rssMegabytes(qint64 pid, const char *key = "VmRSS:")
{
    for (const QByteArray &line : readProcFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

inline QString loadAverage()
{
    return QString::fromLatin1(readProcFile(QStringLiteral("/proc/loadavg")).split(' ').mid(0, 3).join(' '));
}

// Processes whose command line mentions marker (the per-N clip link): ffmpeg children still running.
inline int processesMentioning(const QString &marker)
{
    int count = 0;
    const QByteArray needle = marker.toLocal8Bit();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (numeric &&
            readProcFile(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline")).contains(needle))
            ++count;
    }
    return count;
}

inline void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

struct Window
{
    qint64 start = 0;
    qint64 end = 0;
    double cpuPercent = 0; // of one core, whole process
    double rasterizerPercent = 0;
    double rss = 0;
};

// Measures process over `count` windows of windowMs; false if it ended or its CPU could not be read.
inline bool measure(const QProcess &process, int count, int windowMs, std::vector<Window> &windows)
{
    const qint64 pid = process.processId();
    for (int w = 0; w < count; ++w) {
        Window window;
        const std::optional<CpuTimes> before = cpuTimes(pid);
        window.start = nowNs();
        spin(windowMs);
        window.end = nowNs();
        const std::optional<CpuTimes> after = cpuTimes(pid);
        if (!before || !after || process.state() != QProcess::Running)
            return false;
        const double seconds = double(window.end - window.start) / 1e9;
        window.cpuPercent = (after->total - before->total) / seconds * 100.0;
        window.rasterizerPercent = (after->rasterizer - before->rasterizer) / seconds * 100.0;
        window.rss = rssMegabytes(pid);
        windows.push_back(window);
    }
    return true;
}

} // namespace camloom::bench
