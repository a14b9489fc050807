#include "picturescaler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace camloom {

namespace {

// Where output pixel i samples the source: between source pixels `index` and `index + 1`, with `weight`
// (0..256) on the second. Pixel centres line up, as in any bilinear filter.
struct Tap
{
    int index;
    int weight;
};

// The horizontal pass's multipliers for one output pixel: the left neighbour's weight on its four
// channels, then the right one's, ready for a 16-bit multiply.
struct alignas(16) TapWeights
{
    int16_t lanes[8];
};

std::vector<TapWeights> laneWeights(const std::vector<Tap> &taps)
{
    std::vector<TapWeights> weights(taps.size());
    for (std::size_t i = 0; i < taps.size(); ++i) {
        for (int c = 0; c < 4; ++c) {
            weights[i].lanes[c] = int16_t(256 - taps[i].weight);
            weights[i].lanes[4 + c] = int16_t(taps[i].weight);
        }
    }
    return weights;
}

std::vector<Tap> tapsFor(int sourceLength, int targetLength)
{
    std::vector<Tap> taps(static_cast<std::size_t>(targetLength));
    const double step = double(sourceLength) / targetLength;
    for (int i = 0; i < targetLength; ++i) {
        const double at = std::clamp((i + 0.5) * step - 0.5, 0.0, double(sourceLength - 1));
        int index = int(at);
        double fraction = at - index;
        if (index >= sourceLength - 1) {
            index = sourceLength - 2;
            fraction = 1.0;
        }
        taps[std::size_t(i)] = {index, int(std::lround(fraction * 256))};
    }
    return taps;
}

// One source row scaled across: 16 bits per channel holding the value times 128 (exact weights add up to
// 256, and the last bit is dropped so the vertical pass can use signed multiplies).
void scaleRow(const uint32_t *in, const std::vector<Tap> &taps, const std::vector<TapWeights> &weights,
              uint16_t *out)
{
    const int width = int(taps.size());
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; x + 1 < width; x += 2) {
        const Tap &t0 = taps[std::size_t(x)];
        const Tap &t1 = taps[std::size_t(x + 1)];
        // Each load takes a pixel and its right neighbour; their channels spread to 16 bits.
        const __m128i p0 =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + t0.index)), zero);
        const __m128i p1 =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + t1.index)), zero);
        const __m128i m0 =
            _mm_mullo_epi16(p0, _mm_load_si128(reinterpret_cast<const __m128i *>(&weights[std::size_t(x)])));
        const __m128i m1 = _mm_mullo_epi16(
            p1, _mm_load_si128(reinterpret_cast<const __m128i *>(&weights[std::size_t(x + 1)])));
        // Left parts of both outputs plus right parts: at most 255 * 256, which fits 16 bits unsigned.
        const __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(m0, m1), _mm_unpackhi_epi64(m0, m1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * x), _mm_srli_epi16(sum, 1));
    }
#endif
    for (; x < width; ++x) {
        const Tap &t = taps[std::size_t(x)];
        const uint32_t a = in[t.index];
        const uint32_t b = in[t.index + 1];
        for (int c = 0; c < 4; ++c) {
            const uint32_t ca = (a >> (8 * c)) & 0xff;
            const uint32_t cb = (b >> (8 * c)) & 0xff;
            out[4 * x + c] = uint16_t((ca * uint32_t(256 - t.weight) + cb * uint32_t(t.weight)) >> 1);
        }
    }
}

// Blends two scaled rows into an output row, rounding to the nearest value.
void blendRows(const uint16_t *upper, const uint16_t *lower, int weight, int width, uint32_t *out)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i weights = _mm_set1_epi32(int(uint32_t(weight) << 16 | uint32_t(256 - weight)));
    const __m128i half = _mm_set1_epi32(1 << 14);
    const auto pixel = [&](__m128i a, __m128i b, bool high) {
        const __m128i pairs = high ? _mm_unpackhi_epi16(a, b) : _mm_unpacklo_epi16(a, b);
        return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, weights), half), 15);
    };
    for (; x + 3 < width; x += 4) {
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(upper + 4 * x));
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lower + 4 * x));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(upper + 4 * x + 8));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lower + 4 * x + 8));
        const __m128i first = _mm_packs_epi32(pixel(a0, b0, false), pixel(a0, b0, true));
        const __m128i second = _mm_packs_epi32(pixel(a1, b1, false), pixel(a1, b1, true));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm_packus_epi16(first, second));
    }
#endif
    for (; x < width; ++x) {
        uint32_t value = 0;
        for (int c = 0; c < 4; ++c) {
            const uint32_t blended = (uint32_t(upper[4 * x + c]) * uint32_t(256 - weight) +
                                      uint32_t(lower[4 * x + c]) * uint32_t(weight) + (1u << 14)) >>
                                     15;
            value |= blended << (8 * c);
        }
        out[x] = value;
    }
}

} // namespace

bool PictureScaler::canScale(const QImage &source, QSize target)
{
    const QSize from = source.size();
    return source.format() == QImage::Format_RGB32 && from.width() >= 2 && from.height() >= 2 &&
           target.width() >= 1 && target.height() >= 1 && target.width() <= from.width() &&
           target.height() <= from.height() && target != from && 2 * target.width() >= from.width() &&
           2 * target.height() >= from.height();
}

QImage PictureScaler::scale(const QImage &source, QSize target, QImage reuse)
{
    if (!canScale(source, target))
        return {};
    QImage picture = std::move(reuse);
    if (picture.size() != target || picture.format() != QImage::Format_RGB32 || !picture.isDetached())
        picture = QImage(target, QImage::Format_RGB32);
    if (picture.isNull())
        return {};

    const std::vector<Tap> across = tapsFor(source.width(), target.width());
    const std::vector<Tap> down = tapsFor(source.height(), target.height());
    const std::vector<TapWeights> acrossWeights = laneWeights(across);
    const std::size_t rowLength = std::size_t(target.width()) * 4;
    std::vector<uint16_t> upper(rowLength);
    std::vector<uint16_t> lower(rowLength);
    int upperRow = -1;
    int lowerRow = -1;
    const auto sourceRow = [&source](int y) {
        return reinterpret_cast<const uint32_t *>(source.constScanLine(y));
    };
    for (int y = 0; y < target.height(); ++y) {
        const Tap &tap = down[std::size_t(y)];
        // Output rows step less than two source rows at a time, so a scaled row is mostly reused.
        if (upperRow != tap.index) {
            if (lowerRow == tap.index) {
                std::swap(upper, lower);
                upperRow = std::exchange(lowerRow, -1);
            } else {
                scaleRow(sourceRow(tap.index), across, acrossWeights, upper.data());
                upperRow = tap.index;
            }
        }
        if (lowerRow != tap.index + 1) {
            scaleRow(sourceRow(tap.index + 1), across, acrossWeights, lower.data());
            lowerRow = tap.index + 1;
        }
        blendRows(upper.data(), lower.data(), tap.weight, target.width(),
                  reinterpret_cast<uint32_t *>(picture.scanLine(y)));
    }
    return picture;
}

} // namespace camloom
