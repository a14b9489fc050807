/*
 * Walks a transport stream packet by packet and hands it on in runs, starting a new one at a key
 * frame once both program tables are known. feed() keeps the newest copy of each table, with
 * readPat() finding out which packet id carries the second, and puts both in front of a key run.
 * streamType() relies on that layout when it reads a finished key run. An incomplete packet at the
 * end of a chunk waits in m_pending for the next call.
 */
#include "mpegtsruns.h"

namespace camloom {

namespace {

constexpr char Sync = 0x47;

// Where the payload of a packet starts, or PacketSize when it has none.
int payloadOffset(const unsigned char *p)
{
    // Bit 1 marks a payload, bit 2 an adaptation field, whose length byte does not count itself:
    // with both set and p[4] = 7 the payload starts at 4 + 1 + 7 = 12.
    const int control = (p[3] >> 4) & 3;
    int offset = 4;
    if (control & 2)
        offset += 1 + p[4];
    return (control & 1) && offset < MpegTsRuns::PacketSize ? offset : MpegTsRuns::PacketSize;
}

} // namespace

int MpegTsRuns::pid(const char *packet)
{
    const auto *p = reinterpret_cast<const unsigned char *>(packet);
    return ((p[1] & 0x1f) << 8) | p[2];
}

bool MpegTsRuns::startsKeyFrame(const char *packet)
{
    const auto *p = reinterpret_cast<const unsigned char *>(packet);
    const bool payloadStart = p[1] & 0x40;
    const bool adaptation = (p[3] >> 4) & 2;
    // An adaptation field of length 0 has no flags byte, and p[5] would already be payload.
    return payloadStart && adaptation && p[4] > 0 && (p[5] & 0x40);
}

int MpegTsRuns::streamType(const QByteArray &keyRun)
{
    // A key run opens with the program association table, then the program map table.
    if (keyRun.size() < 2 * PacketSize || keyRun.at(PacketSize) != Sync)
        return -1;
    const auto *p = reinterpret_cast<const unsigned char *>(keyRun.constData() + PacketSize);
    if (!(p[1] & 0x40))
        return -1;
    int offset = payloadOffset(p);
    if (offset >= PacketSize)
        return -1;
    offset += 1 + p[offset]; // pointer field
    if (offset + 12 > PacketSize || p[offset] != 0x02)
        return -1;
    const int programInfo = ((p[offset + 10] & 0x0f) << 8) | p[offset + 11];
    // The program's descriptors are skipped to reach the first stream entry: with the table at
    // offset 5 and no descriptors, that is byte 17.
    const int entry = offset + 12 + programInfo;
    return entry < PacketSize ? p[entry] : -1;
}

void MpegTsRuns::readPat(const char *packet)
{
    const auto *p = reinterpret_cast<const unsigned char *>(packet);
    if (!(p[1] & 0x40))
        return;
    int offset = payloadOffset(p);
    if (offset >= PacketSize)
        return;
    offset += 1 + p[offset]; // pointer field
    if (offset + 8 > PacketSize || p[offset] != 0)
        return;
    // Counts the bytes after its own field, checksum included: at offset 5 a length of 13 gives an
    // end of 5 + 3 + 13 - 4 = 17, room for the one entry at 13.
    const int sectionLength = ((p[offset + 1] & 0x0f) << 8) | p[offset + 2];
    // Program entries follow the 8-byte header and stop before the 4-byte checksum.
    const int end = std::min(PacketSize, offset + 3 + sectionLength - 4);
    for (int at = offset + 8; at + 4 <= end; at += 4) {
        const int program = (p[at] << 8) | p[at + 1];
        if (program == 0)
            continue; // the network table
        m_pmtPid = ((p[at + 2] & 0x1f) << 8) | p[at + 3];
        return;
    }
}

void MpegTsRuns::feed(const QByteArray &bytes, const RunHandler &onRun)
{
    QByteArray data = m_pending.isEmpty() ? bytes : m_pending + bytes;
    m_pending.clear();
    const char *d = data.constData();
    const qsizetype size = data.size();
    qsizetype at = 0;
    QByteArray run;
    bool runIsKey = false;
    const auto flush = [&] {
        if (!run.isEmpty())
            onRun(std::move(run), runIsKey);
        run = QByteArray();
        runIsKey = false;
    };
    while (at < size) {
        if (d[at] != Sync) {
            const qsizetype next = data.indexOf(Sync, at + 1);
            const qsizetype to = next < 0 ? size : next;
            m_skipped += to - at;
            at = to;
            continue;
        }
        if (size - at < PacketSize) {
            m_pending = data.mid(at);
            break;
        }
        const char *packet = d + at;
        const int id = pid(packet);
        // m_pmtPid starts at -1, which no packet id equals, so a program map is recognised only
        // after an association table has named it.
        if (id == 0) {
            m_pat = QByteArray(packet, PacketSize);
            readPat(packet);
        } else if (id == m_pmtPid) {
            m_pmt = QByteArray(packet, PacketSize);
        } else if (startsKeyFrame(packet) && !m_pat.isEmpty() && !m_pmt.isEmpty()) {
            flush();
            ++m_keyFrames;
            run = m_pat + m_pmt;
            runIsKey = true;
        }
        // Table packets also stay in the run where they arrived, as does a key frame seen before
        // both tables are known.
        run.append(packet, PacketSize);
        at += PacketSize;
    }
    // No run outlives its call: the rest of a key frame that spans chunks follows in runs not
    // marked as key.
    flush();
}

} // namespace camloom
