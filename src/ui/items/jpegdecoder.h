#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <functional>

namespace camloom {

// Decodes a camera's JPEG frame for a tile, straight into the 32-bit format the scene graph draws, at a
// reduced scale libjpeg computes while it decodes (1, 1/2, 1/4, 1/8). libjpeg-turbo writes the pixels in
// that format itself, which saves Qt's image reader's row-by-row RGB888 to RGB32 conversion and its
// buffering: a quarter to a third of the decoding time at full and half size. Without libjpeg-turbo's
// extended colour spaces, and for grey or CMYK pictures, it takes Qt's image reader.
class JpegDecoder
{
public:
    // reductionFor receives the frame's full size and answers the reduction (1, 2, 4 or 8) to decode at.
    // The result is decoded into `reuse` when that has the right size and format and nothing else shares
    // it. A null image for data that is not a JPEG or is cut short.
    static QImage decode(const QByteArray &jpeg, const std::function<int(QSize)> &reductionFor,
                         QImage reuse = {});
};

} // namespace camloom
