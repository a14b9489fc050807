/*
 * Cuts a stretch of time out of recorded segments by letting ffmpeg join them without encoding.
 * write() drives it all: covering() picks the files, concatScript() turns them into a list with
 * cut points, and ffmpeg reads that list from its standard input. The result goes to a ".part"
 * file that takes the final name only after ffmpeg has succeeded. Failures come back as text in
 * Result, with an empty path.
 */
#include "segmentexport.h"

#include "camera/media/mediafilename.h"
#include "ffmpeg/ffmpegprogram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace camloom::SegmentExport {

namespace {

// Hyphens stand in the time because Windows allows no ":" in file names.
QString timeText(const QDateTime &at)
{
    return at.toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss"));
}

// Three decimals keep the full milliseconds, 1500 giving "1.500". QString::number() ignores the
// locale, so the separator is a point, as ffmpeg expects.
QString seconds(qint64 ms)
{
    return QString::number(double(ms) / 1000.0, 'f', 3);
}

} // namespace

QList<RecordedFile> covering(const QList<RecordedFile> &segments, const QDateTime &from, const QDateTime &to)
{
    QList<RecordedFile> sorted = segments;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const RecordedFile &a, const RecordedFile &b) { return a.start < b.start; });
    QList<RecordedFile> chosen;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const RecordedFile &file = sorted.at(i);
        // A file ends where it was last written, and at the latest where the next one starts.
        QDateTime end = file.modified;
        // If a file was last written at 10:05:02 but the next starts at 10:05:00, it ends at
        // 10:05:00. A stretch from 10:05:00 then takes only the next one, as an end equal to
        // `from` does not count.
        if (i + 1 < sorted.size())
            end = std::min(end, sorted.at(i + 1).start);
        if (file.start < to && end > from)
            chosen.append(file);
    }
    return chosen;
}

QString fileName(const QString &cameraName, const QDateTime &from, const QDateTime &to)
{
    return mediaBaseName(cameraName) + QLatin1Char('_') + timeText(from) + QStringLiteral("_to_") +
           timeText(to) + QStringLiteral(".mp4");
}

std::optional<QByteArray> concatScript(const QList<RecordedFile> &files, const QDateTime &from,
                                       const QDateTime &to)
{
    QByteArray script = "ffconcat version 1.0\n";
    for (qsizetype i = 0; i < files.size(); ++i) {
        const RecordedFile &file = files.at(i);
        // A line break would end the line and let the rest of the name speak to ffmpeg.
        if (file.path.contains(QLatin1Char('\n')) || file.path.contains(QLatin1Char('\r')))
            return std::nullopt;
        QByteArray path = QFile::encodeName(QFileInfo(file.path).absoluteFilePath());
        // Inside single quotes ffmpeg knows no escape, so each quote closes the string, adds an
        // escaped quote and opens it again: it's becomes it'\''s.
        path.replace('\'', "'\\''");
        // "file:" because the list itself is read from a pipe, against which a bare path would be resolved.
        script += "file 'file:" + path + "'\n";
        // Each file's times start at 0 at the start its name gives.
        if (i == 0 && file.start < from)
            script += "inpoint " + seconds(file.start.msecsTo(from)).toLatin1() + '\n';
        // Both points count from the start of their own file, not of the stretch. For files
        // starting at 10:00:00 and 10:05:00, a stretch from 10:03:00 to 10:07:30 gives inpoint
        // 180.000 in the first and outpoint 150.000 in the second. A single file gets both.
        if (i + 1 == files.size())
            script += "outpoint " + seconds(file.start.msecsTo(to)).toLatin1() + '\n';
    }
    return script;
}

// The parameters are taken by value because the coroutine still needs them after it was suspended,
// when the caller's own objects may be gone.
QCoro::Task<Result> write(QList<RecordedFile> segments, QDateTime from, QDateTime to, QString outputPath,
                          std::chrono::milliseconds timeout)
{
    if (!from.isValid() || !to.isValid() || to <= from)
        co_return Result{{}, QStringLiteral("the end must come after the start")};
    const QList<RecordedFile> files = covering(segments, from, to);
    if (files.isEmpty())
        co_return Result{{},
                         QStringLiteral("nothing was recorded between %1 and %2")
                             .arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate))};
    const std::optional<QByteArray> script = concatScript(files, from, to);
    if (!script)
        co_return Result{{}, QStringLiteral("a recording's file name holds a line break")};
    // Lying beside the output, it is on the same file system, so the final step is a plain rename.
    const QString partial = outputPath + QStringLiteral(".part");
    // "-safe 0" lets the list name absolute paths, and the whitelist admits the pipe for the list
    // and files for the recordings. Only the first video stream is mapped, so no sound is
    // exported. The format is spelled out since ".part" does not tell it, and "-y" overwrites a
    // leftover from an earlier run.
    const QStringList arguments =
        FFmpegProgram::quietStart() + QStringList{QStringLiteral("-f"),
                                                  QStringLiteral("concat"),
                                                  QStringLiteral("-safe"),
                                                  QStringLiteral("0"),
                                                  QStringLiteral("-protocol_whitelist"),
                                                  QStringLiteral("file,pipe"),
                                                  QStringLiteral("-i"),
                                                  QStringLiteral("pipe:0"),
                                                  QStringLiteral("-map"),
                                                  QStringLiteral("0:v:0"),
                                                  QStringLiteral("-c"),
                                                  QStringLiteral("copy"),
                                                  QStringLiteral("-avoid_negative_ts"),
                                                  QStringLiteral("make_zero"),
                                                  QStringLiteral("-movflags"),
                                                  QStringLiteral("+faststart"),
                                                  QStringLiteral("-f"),
                                                  QStringLiteral("mp4"),
                                                  QStringLiteral("-y"),
                                                  partial};
    if (!QDir().mkpath(QFileInfo(outputPath).absolutePath()))
        co_return Result{{},
                         QStringLiteral("cannot make the folder ") + QFileInfo(outputPath).absolutePath()};
    const ProcessResult run = co_await FFmpegProgram::run(arguments, timeout, *script);
    // An exit code of 0 is not enough: size() is also 0 for a file that does not exist, so a run
    // that wrote nothing fails here.
    if (!run.started || run.timedOut || run.exitCode != 0 || QFileInfo(partial).size() == 0) {
        QFile::remove(partial);
        QString why = run.errorString;
        // A timeout is tested first, since such a run has started as well. Otherwise the last line
        // of ffmpeg's error output is the reason, and errorString remains for a program that never
        // started.
        if (run.timedOut)
            why = QStringLiteral("ffmpeg took too long");
        else if (run.started)
            why = QString::fromUtf8(run.standardError).trimmed().section(QLatin1Char('\n'), -1);
        co_return Result{{},
                         QStringLiteral("the export failed: ") +
                             (why.isEmpty() ? QStringLiteral("ffmpeg failed") : why)};
    }
    // QFile::rename() does not overwrite, so an older export must go first. It is removed only
    // now, so a failed ffmpeg run leaves it in place.
    QFile::remove(outputPath);
    if (!QFile::rename(partial, outputPath)) {
        QFile::remove(partial);
        co_return Result{{}, QStringLiteral("cannot write ") + outputPath};
    }
    co_return Result{outputPath, {}};
}

} // namespace camloom::SegmentExport
