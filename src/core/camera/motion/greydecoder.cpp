#include "greydecoder.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace camloom::GreyDecoder {

namespace {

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

// A picture larger than any camera's is refused before libjpeg allocates for it.
constexpr unsigned MaxSide = 16384;

// Only plain data lives in this frame, since a libjpeg error jumps back into it: the picture it fills is
// the caller's, and everything the jump could skip is owned by libjpeg, which jpeg_destroy frees.
bool decodeInto(const QByteArray &jpeg, int maxWidth, GreyPicture &picture)
{
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.emit_message = ignoreMessage;
    errors.base.output_message = ignoreOutput;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.image_width == 0 || info.image_height == 0 ||
        info.image_width > MaxSide || info.image_height > MaxSide) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    unsigned denominator = 1;
    while (denominator < 8 && (info.image_width + denominator - 1) / denominator > unsigned(maxWidth))
        denominator *= 2;
    info.scale_num = 1;
    info.scale_denom = denominator;
    info.out_color_space = JCS_GRAYSCALE;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.do_block_smoothing = FALSE;
    jpeg_calc_output_dimensions(&info);
    picture.width = int(info.output_width);
    picture.height = int(info.output_height);
    picture.pixels.resize(std::size_t(picture.width) * std::size_t(picture.height));
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = picture.pixels.data() + std::size_t(info.output_scanline) * std::size_t(picture.width);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

GreyPicture decode(const QByteArray &jpeg, int maxWidth)
{
    GreyPicture picture;
    if (!decodeInto(jpeg, maxWidth, picture))
        return {};
    return picture;
}

} // namespace camloom::GreyDecoder
