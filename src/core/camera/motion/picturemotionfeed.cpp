#include "picturemotionfeed.h"

#include "camera/capture/framestream.h"
#include "greydecoder.h"
#include "jpegmotionfeed.h"
#include "motionwatcher.h"

#include <algorithm>
#include <vector>

namespace camloom {

PictureMotionFeed::PictureMotionFeed(FrameStream *stream, MotionWatcher *watcher, QObject *parent)
    : QObject(parent), m_stream(stream), m_watcher(watcher)
{
    if (!stream)
        return;
    stream->setPictureSize(this, WatchBox);
    connect(stream, &FrameStream::pictureReady, this, &PictureMotionFeed::onPicture);
    const auto interrupt = [this] {
        if (m_watcher)
            m_watcher->interrupt();
    };
    connect(stream, &FrameStream::interrupted, this, interrupt);
    connect(stream, &FrameStream::closed, this, interrupt);
}

PictureMotionFeed::~PictureMotionFeed()
{
    if (m_stream)
        m_stream->setPictureSize(this, {});
}

GreyPicture PictureMotionFeed::reduce(const Picture &picture, int maxWidth)
{
    if (picture.isNull() || maxWidth <= 0)
        return {};
    const int cell = (picture.width() + maxWidth - 1) / maxWidth;
    GreyPicture grey;
    grey.width = picture.width() / cell;
    grey.height = picture.height() / cell;
    if (grey.width <= 0 || grey.height <= 0)
        return {};
    grey.pixels.resize(std::size_t(grey.width) * std::size_t(grey.height));
    // Cells of four pixels or more are averaged over every other row and column: a full-size picture
    // (a tile asked for it) then costs a quarter, and a cell's average hardly moves.
    const int step = cell >= 4 ? 2 : 1;
    const int samples = (cell + step - 1) / step;
    const quint32 area = quint32(samples) * quint32(samples);
    std::vector<quint32> sums(std::size_t(grey.width));
    const std::uint8_t *luma = picture.luma();
    for (int y = 0; y < grey.height; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        for (int row = y * cell; row < (y + 1) * cell; row += step) {
            const std::uint8_t *line = luma + qsizetype(row) * picture.width();
            for (int x = 0; x < grey.width; ++x) {
                quint32 sum = 0;
                const std::uint8_t *cellLine = line + x * cell;
                for (int i = 0; i < cell; i += step)
                    sum += cellLine[i];
                sums[std::size_t(x)] += sum;
            }
        }
        std::uint8_t *out = grey.pixels.data() + std::size_t(y) * std::size_t(grey.width);
        for (int x = 0; x < grey.width; ++x) {
            // Video range (16 to 235) stretched to JPEG's full range, so both feeds see a camera alike.
            const int average = int((sums[std::size_t(x)] + area / 2) / area);
            out[x] = std::uint8_t(std::clamp(((average - 16) * 255 + 109) / 219, 0, 255));
        }
    }
    return grey;
}

void PictureMotionFeed::onPicture(const Picture &picture)
{
    if (!m_watcher || !m_stream || m_watcher->sensitivity() == MotionSensitivity::Off)
        return;
    const qint64 ms = JpegMotionFeed::wallMs(m_stream->frameTime());
    // A little short of the full interval, so a camera at exactly ten a second keeps every picture.
    if (m_lastMs >= 0 && ms - m_lastMs < 1000 / MaxRate - 5 && ms >= m_lastMs)
        return;
    const GreyPicture grey = reduce(picture, GreyDecoder::DefaultWidth);
    if (grey.isNull())
        return;
    m_lastMs = ms;
    ++m_reduced;
    m_watcher->feed(grey, ms, picture);
}

} // namespace camloom
