// Where a FrameView puts its picture: the rectangle it takes, snapped to whole pixels when it is drawn one
// to one, its turn and mirror, and the libjpeg scale that covers it.
#include "frameview.h"

#include <QQuickWindow>

#include <cmath>

namespace camloom {

QRectF FrameView::placedRect() const
{
    const QRectF rect = pictureRect(size(), m_image.size(), m_rotation, m_aspectMode);
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSizeF pixels = rect.size() * dpr;
    if (qAbs(pixels.width() - m_image.width()) >= 1 || qAbs(pixels.height() - m_image.height()) >= 1)
        return rect;
    // A picture made for these pixels goes on whole pixels of the window at its own size: drawn one to one,
    // the scene graph copies it rather than resampling it. Grid cells rarely start on a whole pixel, so the
    // snapping is done where the item sits in the window (when nothing above it scales or turns it).
    QPointF origin;
    bool mapped = false;
    const QTransform toWindow = itemTransform(nullptr, &mapped);
    if (mapped && toWindow.type() <= QTransform::TxTranslate)
        origin = QPointF(toWindow.dx(), toWindow.dy());
    const QPointF centre = origin + boundingRect().center();
    const bool quarter = m_rotation == 90 || m_rotation == 270;
    const QSizeF onScreen = quarter ? QSizeF(m_image.height(), m_image.width()) : QSizeF(m_image.size());
    const QPointF topLeft(std::round(centre.x() * dpr - onScreen.width() / 2),
                          std::round(centre.y() * dpr - onScreen.height() / 2));
    // Where the snapped picture's centre must lie on screen, taken back through the node's turn and mirror,
    // which apply after this rect.
    const QPointF wanted = (topLeft + QPointF(onScreen.width(), onScreen.height()) / 2) / dpr - origin;
    const QPointF local = pictureTransform().inverted().map(wanted);
    const QSizeF size = QSizeF(m_image.size()) / dpr;
    return QRectF(local - QPointF(size.width(), size.height()) / 2, size);
}

QMatrix4x4 FrameView::pictureTransform() const
{
    QMatrix4x4 matrix;
    const QPointF centre = boundingRect().center();
    matrix.translate(float(centre.x()), float(centre.y()));
    matrix.rotate(float(m_rotation), 0, 0, 1);
    if (m_mirrored)
        matrix.scale(-1, 1);
    matrix.translate(float(-centre.x()), float(-centre.y()));
    return matrix;
}

int FrameView::decodeReduction(QSize picture, QSizeF target)
{
    int reduction = 1;
    for (int candidate : {8, 4, 2}) {
        if (picture.width() / qreal(candidate) >= target.width() &&
            picture.height() / qreal(candidate) >= target.height()) {
            reduction = candidate;
            break;
        }
    }
    return reduction;
}

QRectF FrameView::pictureRect(QSizeF item, QSize picture, int rotation, AspectMode mode)
{
    // Work in the picture's own orientation: a quarter turn swaps the room available to it.
    const bool quarter = rotation == 90 || rotation == 270;
    const QSizeF room = quarter ? item.transposed() : item;
    QSizeF size;
    switch (mode) {
    case Fill:
        size = room;
        break;
    case Fit:
    case Ratio16x9:
    case Ratio4x3: {
        QSizeF shape = mode == Ratio16x9  ? QSizeF(16, 9)
                       : mode == Ratio4x3 ? QSizeF(4, 3)
                                          : QSizeF(picture.isEmpty() ? QSize(16, 9) : picture);
        size = shape.scaled(room, Qt::KeepAspectRatio);
        break;
    }
    }
    return QRectF((item.width() - size.width()) / 2, (item.height() - size.height()) / 2, size.width(),
                  size.height());
}

} // namespace camloom
