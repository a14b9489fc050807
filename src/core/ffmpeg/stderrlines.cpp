/*
 * Splits a byte stream into lines that may span several chunks. Bytes gather in m_pending until a
 * terminator, or flush() at the stream's end, has endLine() hand them over and reset the state.
 * Cleaning is a separate step on the raw result.
 */
#include "stderrlines.h"

namespace camloom {

namespace {

// Marks a line that lost its tail; a byte sequence that cannot occur in a cleaned line.
const QByteArray CutMark("\0cut", 4);

} // namespace

QList<QByteArray> StderrLines::feed(const QByteArray &chunk)
{
    QList<QByteArray> lines;
    const char *data = chunk.constData();
    const qsizetype size = chunk.size();
    qsizetype from = 0;
    while (from < size) {
        qsizetype end = from;
        while (end < size && data[end] != '\n' && data[end] != '\r')
            ++end;
        if (!m_cut) {
            // With 1000 bytes pending and 100 more arriving, room is 24: those are kept and the
            // rest dropped. A line of exactly 1024 bytes does not count as cut.
            const qsizetype room = MaxLineBytes - m_pending.size();
            const qsizetype take = qMin(room, end - from);
            m_pending.append(data + from, take);
            if (end - from > room)
                m_cut = true;
        }
        if (end == size)
            break;
        endLine(lines);
        from = end + 1;
    }
    return lines;
}

QList<QByteArray> StderrLines::flush()
{
    QList<QByteArray> lines;
    if (!m_pending.isEmpty() || m_cut)
        endLine(lines);
    return lines;
}

void StderrLines::endLine(QList<QByteArray> &lines)
{
    if (m_cut)
        m_pending.append(CutMark);
    // Empty lines are dropped, so CRLF ends one line, even when split between two chunks.
    if (!m_pending.isEmpty())
        lines.append(m_pending);
    m_pending.clear();
    m_cut = false;
}

QString StderrLines::clean(const QByteArray &line)
{
    const bool cut = line.endsWith(CutMark);
    QString text = QString::fromUtf8(cut ? line.chopped(CutMark.size()) : line);
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t') || (u >= 0x7F && u <= 0x9F))
            c = QChar(QChar::ReplacementCharacter);
    }
    text = text.trimmed();
    if (cut)
        text += QStringLiteral("...");
    return text;
}

} // namespace camloom
