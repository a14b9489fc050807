#include "jpegdecoder.h"

#include <QBuffer>
#include <QImageReader>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace camloom {

namespace {

QImage decodeWithQt(const QByteArray &jpeg, const std::function<int(QSize)> &reductionFor, QImage picture)
{
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    const QSize full = reader.size();
    if (full.isValid()) {
        const int reduction = reductionFor(full);
        if (reduction > 1) {
            // Exactly libjpeg's own reduced size, so the reader does no extra scaling pass.
            reader.setScaledSize(QSize((full.width() + reduction - 1) / reduction,
                                       (full.height() + reduction - 1) / reduction));
        }
    }
    if (!reader.read(&picture))
        return {};
    return picture;
}

#if defined(JCS_ALPHA_EXTENSIONS)

// libjpeg reports fatal errors through a callback that must not return: jump back to the decode.
struct ErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void onError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}

void ignoreMessage(j_common_ptr, int) {}
void ignoreOutput(j_common_ptr) {}

// 32-bit pixels in QImage::Format_RGB32's byte order, with the padding byte set to 0xFF.
constexpr J_COLOR_SPACE Rgb32 = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? JCS_EXT_BGRA : JCS_EXT_ARGB;

enum class Outcome { Decoded, Failed, NotColour };

// Only plain data lives in this frame, since a libjpeg error jumps back into it: the picture it fills is
// the caller's, and every object the jump could skip is owned by libjpeg, which jpeg_destroy frees.
Outcome decodeRgb32(const QByteArray &jpeg, const std::function<int(QSize)> &reductionFor, QImage &picture)
{
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.emit_message = ignoreMessage;
    errors.base.output_message = ignoreOutput;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return Outcome::Failed;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return Outcome::Failed;
    }
    if (info.num_components != 3) {
        jpeg_destroy_decompress(&info);
        return Outcome::NotColour;
    }
    info.scale_num = 1;
    info.scale_denom =
        static_cast<unsigned int>(reductionFor(QSize(int(info.image_width), int(info.image_height))));
    info.out_color_space = Rgb32;
    jpeg_calc_output_dimensions(&info);
    const QSize size(int(info.output_width), int(info.output_height));
    if (picture.size() != size || picture.format() != QImage::Format_RGB32)
        picture = QImage(size, QImage::Format_RGB32);
    if (picture.isNull()) {
        jpeg_destroy_decompress(&info);
        return Outcome::Failed;
    }
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = picture.scanLine(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return Outcome::Decoded;
}

#endif

} // namespace

QImage JpegDecoder::decode(const QByteArray &jpeg, const std::function<int(QSize)> &reductionFor,
                           QImage reuse)
{
#if defined(JCS_ALPHA_EXTENSIONS)
    QImage picture = std::move(reuse);
    switch (decodeRgb32(jpeg, reductionFor, picture)) {
    case Outcome::Decoded:
        return picture;
    case Outcome::Failed:
        return {};
    case Outcome::NotColour:
        // Grey and CMYK pictures are rare enough from a camera to take the general path.
        break;
    }
    return decodeWithQt(jpeg, reductionFor, std::move(picture));
#else
    return decodeWithQt(jpeg, reductionFor, std::move(reuse));
#endif
}

} // namespace camloom
