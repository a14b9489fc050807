#include "matroskawriter.h"

#include <QtEndian>

namespace camloom {

namespace {

// Element sizes are written as 8-byte variable-size integers: longer than needed, but every reader takes
// them and a size never has to be measured twice.
void appendSize(QByteArray &out, quint64 size)
{
    out.append(char(0x01));
    for (int shift = 48; shift >= 0; shift -= 8)
        out.append(char((size >> shift) & 0xFF));
}

void appendElement(QByteArray &out, quint32 id, const QByteArray &payload)
{
    // An element id carries its own length in its first byte; it is written without leading zero bytes.
    const int idBytes = id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
    for (int shift = (idBytes - 1) * 8; shift >= 0; shift -= 8)
        out.append(char((id >> shift) & 0xFF));
    appendSize(out, quint64(payload.size()));
    out.append(payload);
}

QByteArray unsignedPayload(quint64 value)
{
    QByteArray bytes;
    do {
        bytes.prepend(char(value & 0xFF));
        value >>= 8;
    } while (value != 0);
    return bytes;
}

void appendUnsigned(QByteArray &out, quint32 id, quint64 value)
{
    appendElement(out, id, unsignedPayload(value));
}

void appendText(QByteArray &out, quint32 id, const char *text)
{
    appendElement(out, id, QByteArray(text));
}

} // namespace

QByteArray MatroskaWriter::header(QSize pictureSize, int soundRate, int soundChannels)
{
    QByteArray ebml;
    appendUnsigned(ebml, 0x4286, 1); // EBMLVersion
    appendUnsigned(ebml, 0x42F7, 1); // EBMLReadVersion
    appendUnsigned(ebml, 0x42F2, 4); // EBMLMaxIDLength
    appendUnsigned(ebml, 0x42F3, 8); // EBMLMaxSizeLength
    appendText(ebml, 0x4282, "matroska");
    appendUnsigned(ebml, 0x4287, 4); // DocTypeVersion
    appendUnsigned(ebml, 0x4285, 2); // DocTypeReadVersion

    QByteArray info;
    appendUnsigned(info, 0x2AD7B1, NanosecondsPerTick); // TimestampScale
    appendText(info, 0x4D80, "Camloom");                // MuxingApp
    appendText(info, 0x5741, "Camloom");                // WritingApp

    QByteArray video;
    appendUnsigned(video, 0xB0, quint64(qMax(1, pictureSize.width())));  // PixelWidth
    appendUnsigned(video, 0xBA, quint64(qMax(1, pictureSize.height()))); // PixelHeight
    QByteArray track;
    appendUnsigned(track, 0xD7, 1);   // TrackNumber
    appendUnsigned(track, 0x73C5, 1); // TrackUID
    appendUnsigned(track, 0x83, 1);   // TrackType: video
    appendUnsigned(track, 0x9C, 0);   // FlagLacing
    appendText(track, 0x86, "V_MJPEG");
    appendElement(track, 0xE0, video);
    QByteArray tracks;
    appendElement(tracks, 0xAE, track);
    if (soundRate > 0 && soundChannels > 0) {
        QByteArray audio;
        QByteArray rate(8, '\0');
        qToBigEndian(double(soundRate), rate.data());
        appendElement(audio, 0xB5, rate);                    // SamplingFrequency
        appendUnsigned(audio, 0x9F, quint64(soundChannels)); // Channels
        appendUnsigned(audio, 0x6264, 16);                   // BitDepth
        QByteArray soundTrack;
        appendUnsigned(soundTrack, 0xD7, 2);   // TrackNumber
        appendUnsigned(soundTrack, 0x73C5, 2); // TrackUID
        appendUnsigned(soundTrack, 0x83, 2);   // TrackType: audio
        appendUnsigned(soundTrack, 0x9C, 0);   // FlagLacing
        appendText(soundTrack, 0x86, "A_PCM/INT/LIT");
        appendElement(soundTrack, 0xE1, audio);
        appendElement(tracks, 0xAE, soundTrack);
    }

    QByteArray out;
    appendElement(out, 0x1A45DFA3, ebml);
    // The segment: its size is unknown while the stream is live.
    out.append("\x18\x53\x80\x67", 4);
    out.append("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8);
    appendElement(out, 0x1549A966, info);
    appendElement(out, 0x1654AE6B, tracks);
    return out;
}

QByteArray MatroskaWriter::frame(const QByteArray &jpeg, qint64 timestampMs)
{
    QByteArray block;
    block.reserve(jpeg.size() + 4);
    block.append(char(0x81));              // track 1
    block.append(char(0)).append(char(0)); // at the cluster's own time
    block.append(char(0x80));              // a key frame
    block.append(jpeg);
    QByteArray cluster;
    appendUnsigned(cluster, 0xE7, quint64(qMax<qint64>(0, timestampMs))); // Timestamp
    appendElement(cluster, 0xA3, block);                                  // SimpleBlock
    QByteArray out;
    out.reserve(cluster.size() + 12);
    appendElement(out, 0x1F43B675, cluster);
    return out;
}

QByteArray MatroskaWriter::sound(const QByteArray &pcm, qint64 timestampMs)
{
    QByteArray block;
    block.reserve(pcm.size() + 4);
    block.append(char(0x82));              // track 2
    block.append(char(0)).append(char(0)); // at the cluster's own time
    block.append(char(0x80));              // every piece of sound stands alone
    block.append(pcm);
    QByteArray cluster;
    appendUnsigned(cluster, 0xE7, quint64(qMax<qint64>(0, timestampMs)));
    appendElement(cluster, 0xA3, block);
    QByteArray out;
    out.reserve(cluster.size() + 12);
    appendElement(out, 0x1F43B675, cluster);
    return out;
}

std::optional<QSize> MatroskaWriter::jpegSize(const QByteArray &jpeg)
{
    const auto *bytes = reinterpret_cast<const uchar *>(jpeg.constData());
    const qsizetype size = jpeg.size();
    if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return std::nullopt;
    qsizetype at = 2;
    while (at + 4 <= size) {
        if (bytes[at] != 0xFF)
            return std::nullopt;
        const uchar marker = bytes[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            return std::nullopt; // the picture began without a frame header
        const qsizetype length = qFromBigEndian<quint16>(bytes + at + 2);
        if (length < 2)
            return std::nullopt;
        // Start-of-frame markers C0..CF, except DHT (C4), JPG (C8) and DAC (CC).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (at + 9 > size)
                return std::nullopt;
            const int height = qFromBigEndian<quint16>(bytes + at + 5);
            const int width = qFromBigEndian<quint16>(bytes + at + 7);
            if (width <= 0 || height <= 0)
                return std::nullopt;
            return QSize(width, height);
        }
        at += 2 + length;
    }
    return std::nullopt;
}

} // namespace camloom
