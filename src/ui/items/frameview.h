#pragma once

#include "camera/capture/framestream.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMatrix4x4>
#include <QPointer>
#include <QQuickItem>

#include <memory>

namespace camloom {

class FrameDecodeSink;

// Shows the newest frame of one camera's frame stream. JPEG decoding runs on a small thread pool at the
// smallest of libjpeg's fast scales (1, 1/2, 1/4, 1/8) that still covers the pixels the picture takes on
// screen, and the same thread shrinks it to exactly those pixels; the scene graph only enlarges a picture
// smaller than its place, and turns it. A frame that arrives while one decodes replaces the
// pending one, so nothing queues, and the previous picture stays until its successor is decoded.
// A camera whose stream is decoded outside the app sends YUV pictures instead, made at the size this view
// asks its stream for, and turned into RGB on the same pool; one that does not fit yet (the view was just
// resized) is scaled there too until pictures of the new size come, so the view never goes black meanwhile.
// A view nobody can see (hidden, transparent, clipped away by a scrolled view, or in a minimised window)
// decodes nothing: its frames are dropped as they come, and the first one after it shows again is decoded.
// It still asks its stream for the pixels it covers, so a hidden camera is not decoded at its full size.
class FrameView : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(camloom::FrameStream *stream READ stream WRITE setStream NOTIFY streamChanged)
    // Another stream of the same camera shown until the stream's own first picture (the small stream while
    // the enlarged view waits for the main one), so a switch of streams never shows black.
    Q_PROPERTY(camloom::FrameStream *standIn READ standIn WRITE setStandIn NOTIFY standInChanged)
    Q_PROPERTY(
        int pictureRotation READ pictureRotation WRITE setPictureRotation NOTIFY pictureRotationChanged)
    Q_PROPERTY(AspectMode aspectMode READ aspectMode WRITE setAspectMode NOTIFY aspectModeChanged)
    // Flipped left to right before the rotation (a webcam facing its user shows them as a mirror would).
    Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored NOTIFY mirroredChanged)
    Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY hasFrameChanged)
    Q_PROPERTY(int framesShown READ framesShown NOTIFY framesShownChanged)
    // Frames dropped undecoded because the view could not be seen.
    Q_PROPERTY(int framesUnseen READ framesUnseen NOTIFY framesUnseenChanged)
    // The size libjpeg decoded the shown frame at, and the size of the picture made from it.
    Q_PROPERTY(QSize decodedSize READ decodedSize NOTIFY framesShownChanged)
    Q_PROPERTY(QSize pictureSize READ pictureSize NOTIFY framesShownChanged)

public:
    // Fit: the whole picture, uniformly scaled and centred. The ratio modes force the picture into a box of
    // that shape; Fill stretches it over the whole item.
    enum AspectMode { Fit, Ratio16x9, Ratio4x3, Fill };
    Q_ENUM(AspectMode)

    explicit FrameView(QQuickItem *parent = nullptr);
    ~FrameView() override;

    FrameStream *stream() const { return m_stream; }
    void setStream(FrameStream *stream);
    FrameStream *standIn() const { return m_standIn; }
    void setStandIn(FrameStream *standIn);
    int pictureRotation() const { return m_rotation; }
    void setPictureRotation(int degrees);
    AspectMode aspectMode() const { return m_aspectMode; }
    void setAspectMode(AspectMode mode);
    bool mirrored() const { return m_mirrored; }
    void setMirrored(bool mirrored);
    bool hasFrame() const { return !m_image.isNull(); }
    int framesShown() const { return m_framesShown; }
    int framesUnseen() const { return m_framesUnseen; }
    QSize decodedSize() const { return m_decodedSize; }
    QSize pictureSize() const { return m_image.size(); }

    // Keeps the picture but forgets the stream (a tile whose camera went away keeps its last frame).
    Q_INVOKABLE void clear();

    // The rectangle the picture occupies before rotation, in item coordinates; public for tests.
    static QRectF pictureRect(QSizeF item, QSize picture, int rotation, AspectMode mode);
    // The power-of-two reduction (1, 2, 4 or 8) to decode a picture at so it still covers target.
    static int decodeReduction(QSize picture, QSizeF target);
    // Whether any of the view can be seen now.
    bool isSeen() const;

Q_SIGNALS:
    void streamChanged();
    void standInChanged();
    void pictureRotationChanged();
    void aspectModeChanged();
    void mirroredChanged();
    void hasFrameChanged();
    void framesShownChanged();
    void framesUnseenChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *) override;

private:
    friend class FrameDecodeSink;
    void onFrame(const QByteArray &jpeg, qint64 frameTime);
    void onPicture(const Picture &picture, qint64 frameTime);
    // The stream's own first frame or picture came: the stand-in is no longer heard.
    void ownArrived();
    void listenToStandIn();
    void startDecode(QByteArray jpeg, qint64 frameTime);
    void startConvert(Picture picture, qint64 frameTime);
    void startPending();
    // Tells the stream the pixels this view covers, in the picture's own orientation.
    void reportSize();
    void onDecoded(QImage image, QSize decodedSize, qint64 frameTime);
    // Where the picture goes, in item coordinates before rotation.
    QRectF placedRect() const;
    // The picture's turn and mirror about the item's centre.
    QMatrix4x4 pictureTransform() const;
    void skipUnseen();

    QPointer<FrameStream> m_stream;
    QMetaObject::Connection m_frameConnection;
    QMetaObject::Connection m_pictureConnection;
    QPointer<FrameStream> m_standIn;
    QMetaObject::Connection m_standInFrames;
    QMetaObject::Connection m_standInPictures;
    bool m_ownArrived = false;
    Picture m_pendingPicture;
    std::shared_ptr<FrameDecodeSink> m_sink;
    QByteArray m_pending;
    bool m_decoding = false;
    QImage m_image;
    QImage m_spare; // the picture before m_image, whose memory the next decode reuses
    QSize m_decodedSize;
    bool m_imageDirty = false;
    // FrameStream::frameTime() of the pending frame and of the picture, and when the picture arrived, for
    // FrameStats.
    qint64 m_pendingTime = 0;
    qint64 m_imageTime = 0;
    qint64 m_imageDecodedTime = 0;
    int m_rotation = 0;
    AspectMode m_aspectMode = Fit;
    bool m_mirrored = false;
    int m_framesShown = 0;
    int m_framesUnseen = 0;
};

} // namespace camloom
