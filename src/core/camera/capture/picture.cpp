/*
 * Converts between 32-bit RGB and planar video-range YUV in which one chroma pair serves a 2x2
 * block of pixels. Both directions walk two rows and two columns at a time, which works because
 * the constructor turns odd sizes into null pictures. Towards RGB, toImage lets convertRowPair
 * take sixteen columns a step where SSE2 is compiled in, and a plain loop with finer factors
 * finishes the rows. From RGB, fromImage averages the chroma and writes BT.601 values, the matrix
 * a new Picture starts with.
 */
#include "picture.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace camloom {

namespace {

// Video range in 16-bit fixed point: Y 16..235 and chroma 16..240 span 0..255.
constexpr int LumaScale = 76309; // 255 / 219

// Chroma factors of one matrix times 65536. The green ones are stored positive and subtracted in
// rgb().
struct Coefficients
{
    int redFromV;
    int greenFromU;
    int greenFromV;
    int blueFromU;
};
constexpr Coefficients Bt601{104597, 25675, 53279, 132201}; // 1.596, 0.391, 0.813, 2.018
constexpr Coefficients Bt709{117489, 13975, 34925, 138438}; // 1.793, 0.213, 0.533, 2.112

#if defined(__SSE2__)
// The same in 16-bit lanes with 6 bits of fraction, sixteen pixels of two rows a step: a tile turns every
// picture it shows into RGB, and this is four to eight times faster than the plain loop.
struct Coefficients16
{
    short redFromV;
    short greenFromU;
    short greenFromV;
    // The largest product, 135 * -128 = -17280, fits a signed 16-bit lane; one more bit of
    // fraction would double it past -32768.
    short blueFromU;
};
constexpr Coefficients16 Bt601x64{102, 25, 52, 129};
constexpr Coefficients16 Bt709x64{115, 14, 34, 135};

// Writes sixteen pixels (64 bytes) to out, with no alignment needed. The chroma terms arrive
// scaled by 64 and rounded, one lane per pixel: the 0 registers for the left eight, the 1
// registers for the right eight.
inline void storeRow(const std::uint8_t *luma, __m128i red0, __m128i red1, __m128i green0, __m128i green1,
                     __m128i blue0, __m128i blue1, QRgb *out)
{
    const __m128i zero = _mm_setzero_si128();
    // (Y - 16) * 255 / 219 * 64, in signed lanes so that the rare Y below 16 stays below black: shifted up
    // by 7, multiplied by 19072 / 65536 and doubled.
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(luma));
    const __m128i black = _mm_set1_epi16(16);
    const __m128i scale = _mm_set1_epi16(19072);
    // Y 235 gives 219 * 128 = 28032, the high half of its product with 19072 is 8157, doubled
    // 16314; with the 32 of rounding from the chroma term, 16346 >> 6 is 255.
    const __m128i y0 = _mm_slli_epi16(
        _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(y, zero), black), 7), scale), 1);
    const __m128i y1 = _mm_slli_epi16(
        _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(y, zero), black), 7), scale), 1);
    const __m128i r = _mm_packus_epi16(_mm_srai_epi16(_mm_adds_epi16(y0, red0), 6),
                                       _mm_srai_epi16(_mm_adds_epi16(y1, red1), 6));
    const __m128i g = _mm_packus_epi16(_mm_srai_epi16(_mm_subs_epi16(y0, green0), 6),
                                       _mm_srai_epi16(_mm_subs_epi16(y1, green1), 6));
    // The addition has to saturate: Y 255 with U 255 in BT.601 sums to 17804 + 16415 = 34219. Held
    // at 32767 it packs to 255, while a wrapped sum would be negative and pack to 0.
    const __m128i b = _mm_packus_epi16(_mm_srai_epi16(_mm_adds_epi16(y0, blue0), 6),
                                       _mm_srai_epi16(_mm_adds_epi16(y1, blue1), 6));
    // Memory order of a 32-bit RGB pixel on a little-endian machine: blue, green, red, alpha.
    const __m128i opaque = _mm_set1_epi8(char(0xff));
    // Interleaved twice: bytes into pairs, then pairs into whole pixels, four to each store below.
    const __m128i bg0 = _mm_unpacklo_epi8(b, g);
    const __m128i bg1 = _mm_unpackhi_epi8(b, g);
    const __m128i ra0 = _mm_unpacklo_epi8(r, opaque);
    const __m128i ra1 = _mm_unpackhi_epi8(r, opaque);
    auto *target = reinterpret_cast<__m128i *>(out);
    _mm_storeu_si128(target, _mm_unpacklo_epi16(bg0, ra0));
    _mm_storeu_si128(target + 1, _mm_unpackhi_epi16(bg0, ra0));
    _mm_storeu_si128(target + 2, _mm_unpacklo_epi16(bg1, ra1));
    _mm_storeu_si128(target + 3, _mm_unpackhi_epi16(bg1, ra1));
}

// Returns how many pixels of each row it converted (a multiple of 16); the plain loop does the rest.
inline int convertRowPair(const std::uint8_t *y0, const std::uint8_t *y1, const std::uint8_t *u,
                          const std::uint8_t *v, QRgb *top, QRgb *bottom, int width, const Coefficients16 &k)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(128);
    const __m128i rounding = _mm_set1_epi16(32);
    int x = 0;
    // The bound keeps the 16-byte luma and 8-byte chroma loads inside their rows. A width of 1000
    // stops at 992 and leaves 8 pixels to the caller.
    for (; x + 16 <= width; x += 16) {
        const __m128i cu = _mm_sub_epi16(
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(u + x / 2)), zero), half);
        const __m128i cv = _mm_sub_epi16(
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(v + x / 2)), zero), half);
        const __m128i red = _mm_add_epi16(_mm_mullo_epi16(cv, _mm_set1_epi16(k.redFromV)), rounding);
        // storeRow subtracts green, so the rounding is taken off here to end up added.
        const __m128i green = _mm_sub_epi16(_mm_add_epi16(_mm_mullo_epi16(cu, _mm_set1_epi16(k.greenFromU)),
                                                          _mm_mullo_epi16(cv, _mm_set1_epi16(k.greenFromV))),
                                            rounding);
        const __m128i blue = _mm_add_epi16(_mm_mullo_epi16(cu, _mm_set1_epi16(k.blueFromU)), rounding);
        // Each chroma sample covers two pixels of the row.
        const __m128i red0 = _mm_unpacklo_epi16(red, red);
        const __m128i red1 = _mm_unpackhi_epi16(red, red);
        const __m128i green0 = _mm_unpacklo_epi16(green, green);
        const __m128i green1 = _mm_unpackhi_epi16(green, green);
        const __m128i blue0 = _mm_unpacklo_epi16(blue, blue);
        const __m128i blue1 = _mm_unpackhi_epi16(blue, blue);
        storeRow(y0 + x, red0, red1, green0, green1, blue0, blue1, top + x);
        storeRow(y1 + x, red0, red1, green0, green1, blue0, blue1, bottom + x);
    }
    return x;
}
#endif

inline std::uint32_t clampByte(int value)
{
    // The shift keeps the sign, so a sum below black clamps to 0.
    return std::uint32_t(std::clamp(value >> 16, 0, 255));
}

inline QRgb rgb(int luma, int red, int green, int blue)
{
    return 0xff000000u | (clampByte(luma + red) << 16) | (clampByte(luma - green) << 8) |
           clampByte(luma + blue);
}

} // namespace

Picture::Picture(QSize size)
{
    // A rejected size leaves m_bytes empty, which is what isNull tests.
    if (size.isEmpty() || size.width() % 2 || size.height() % 2)
        return;
    m_size = size;
    m_bytes = QByteArray(byteCount(size), Qt::Uninitialized);
}

qsizetype Picture::byteCount(QSize size)
{
    // 1280x720 gives 921600 * 3 / 2 = 1382400 bytes.
    return qsizetype(size.width()) * size.height() * 3 / 2;
}

Picture Picture::fromImage(const QImage &image)
{
    // Clearing the lowest bit rounds down to even: 641 becomes 640, and 1 becomes 0, which makes
    // the picture null.
    Picture picture(QSize(image.width() & ~1, image.height() & ~1));
    if (picture.isNull())
        return picture;
    const QImage rgbImage = image.convertToFormat(QImage::Format_RGB32);
    const int w = picture.width();
    auto *y = reinterpret_cast<std::uint8_t *>(picture.bytesToFill());
    auto *u = y + qsizetype(w) * picture.height();
    auto *v = u + qsizetype(w / 2) * (picture.height() / 2);
    for (int row = 0; row < picture.height(); row += 2) {
        const auto *top = reinterpret_cast<const QRgb *>(rgbImage.constScanLine(row));
        const auto *bottom = reinterpret_cast<const QRgb *>(rgbImage.constScanLine(row + 1));
        for (int x = 0; x < w; x += 2) {
            int r = 0;
            int g = 0;
            int b = 0;
            for (const QRgb p : {top[x], top[x + 1], bottom[x], bottom[x + 1]}) {
                r += qRed(p);
                g += qGreen(p);
                b += qBlue(p);
            }
            // BT.601 video range in 16-bit fixed point, so a colour comes back as the camera's would.
            const auto lumaOf = [](QRgb p) {
                // White sums to 56284 * 255, which rounds to 219 and gives Y 235; black gives 16.
                return std::uint8_t(16 +
                                    ((16829 * qRed(p) + 33039 * qGreen(p) + 6416 * qBlue(p) + 32768) >> 16));
            };
            y[qsizetype(row) * w + x] = lumaOf(top[x]);
            y[qsizetype(row) * w + x + 1] = lumaOf(top[x + 1]);
            y[qsizetype(row + 1) * w + x] = lumaOf(bottom[x]);
            y[qsizetype(row + 1) * w + x + 1] = lumaOf(bottom[x + 1]);
            // The three factors of each chroma formula sum to zero, so grey gives 128. Four pure
            // blue pixels have b = 1020 and reach U 128 + 112 = 240.
            const qsizetype c = qsizetype(row / 2) * (w / 2) + x / 2;
            // Sums of four pixels: two more bits to shift away.
            u[c] = std::uint8_t(128 + ((-9714 * r - 19070 * g + 28784 * b + (1 << 17)) >> 18));
            v[c] = std::uint8_t(128 + ((28784 * r - 24103 * g - 4681 * b + (1 << 17)) >> 18));
        }
    }
    return picture;
}

QImage Picture::toImage(QImage buffer) const
{
    if (isNull())
        return {};
    // buffer is a by-value copy, so it is detached only if the caller moved its image in and no
    // other copy exists; otherwise a new image is allocated.
    if (buffer.size() != m_size || buffer.format() != QImage::Format_RGB32 || !buffer.isDetached())
        buffer = QImage(m_size, QImage::Format_RGB32);
    const int w = width();
    const std::uint8_t *yPlane = luma();
    const std::uint8_t *uPlane = blueChroma();
    const std::uint8_t *vPlane = redChroma();
    // Has to name the same matrix as the 16-bit set below, or colours would jump at the column
    // where the plain loop takes over.
    const Coefficients k = m_matrix == Matrix::Bt709 ? Bt709 : Bt601;
    // Two rows at a time: each chroma sample covers a 2x2 block, so its three products serve four pixels.
    for (int row = 0; row < height(); row += 2) {
        auto *top = reinterpret_cast<QRgb *>(buffer.scanLine(row));
        auto *bottom = reinterpret_cast<QRgb *>(buffer.scanLine(row + 1));
        const std::uint8_t *y0 = yPlane + qsizetype(row) * w;
        const std::uint8_t *y1 = y0 + w;
        const std::uint8_t *u = uPlane + qsizetype(row / 2) * (w / 2);
        const std::uint8_t *v = vPlane + qsizetype(row / 2) * (w / 2);
#if defined(__SSE2__)
        const int done =
            convertRowPair(y0, y1, u, v, top, bottom, w, m_matrix == Matrix::Bt709 ? Bt709x64 : Bt601x64);
#else
        const int done = 0;
#endif
        for (int x = done; x < w; x += 2) {
            const int cu = int(u[x / 2]) - 128;
            const int cv = int(v[x / 2]) - 128;
            // 1 << 15 is half a unit: Y 235 without colour gives 76309 * 219 = 16711671, just
            // short of 255 << 16, and would end as 254 without it.
            const int red = k.redFromV * cv + (1 << 15);
            const int green = k.greenFromU * cu + k.greenFromV * cv - (1 << 15);
            const int blue = k.blueFromU * cu + (1 << 15);
            top[x] = rgb(LumaScale * (int(y0[x]) - 16), red, green, blue);
            top[x + 1] = rgb(LumaScale * (int(y0[x + 1]) - 16), red, green, blue);
            bottom[x] = rgb(LumaScale * (int(y1[x]) - 16), red, green, blue);
            bottom[x + 1] = rgb(LumaScale * (int(y1[x + 1]) - 16), red, green, blue);
        }
    }
    return buffer;
}

} // namespace camloom
