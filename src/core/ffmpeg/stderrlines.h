#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace camloom {

// Cuts a child's standard error into lines of plain text. ffmpeg's error output is not trusted to be text:
// a broken driver or a hostile stream can make it print binary, terminal escapes or one endless line. Lines
// end at LF or CR (progress lines use CR). A line is cut at MaxLineBytes; the rest of it, up to its end,
// is thrown away, so memory stays bounded whatever arrives.
class StderrLines
{
public:
    static constexpr qsizetype MaxLineBytes = 1024;

    // The lines this chunk completed, as raw bytes (cut, not yet cleaned).
    QList<QByteArray> feed(const QByteArray &chunk);
    // What is left of an unfinished last line, when the stream ends.
    QList<QByteArray> flush();

    // UTF-8 with invalid sequences and every control character (but tab) replaced by U+FFFD, surrounding
    // blanks trimmed; a line that was cut ends with "...".
    static QString clean(const QByteArray &line);

private:
    void endLine(QList<QByteArray> &lines);

    QByteArray m_pending;
    bool m_cut = false; // the current line passed the cap: drop bytes until its end
};

} // namespace camloom
