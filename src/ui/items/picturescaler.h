#pragma once

#include <QImage>
#include <QSize>

namespace camloom {

// Shrinks a decoded tile picture to the exact pixel size it takes on screen, so the scene graph draws it
// one to one. libjpeg's reduced scales leave a picture between one and two times that size; drawing it
// with smooth scaling every frame was the largest part of a tile's cost in Qt Quick's software renderer,
// and a separable bilinear filter written for the job costs a fraction of it.
class PictureScaler
{
public:
    // Whether scale() takes source to target: a 32-bit RGB picture, shrunk in at least one direction and
    // grown in neither, by no more than half (beyond that a two-tap filter would skip source pixels).
    static bool canScale(const QImage &source, QSize target);
    // Scales source into target's memory when it has the right size and format and nothing else shares
    // it; else into a new image. A null image when canScale() says no.
    static QImage scale(const QImage &source, QSize target, QImage reuse = {});
};

} // namespace camloom
