#include "frameview.h"

#include "framestats.h"
#include "jpegdecoder.h"
#include "picturescaler.h"

#include <QMutex>
#include <QQuickWindow>
#include <QRunnable>
#include <QSGImageNode>
#include <QSGRectangleNode>
#include <QSGTransformNode>
#include <QThreadPool>

#include <chrono>
#include <cmath>
#include <utility>

namespace camloom {

// Lets a decode that finishes after its view is gone drop its result safely: the view clears the pointer
// under the lock in its destructor, and a worker only posts while holding it.
class FrameDecodeSink
{
public:
    explicit FrameDecodeSink(FrameView *view) : m_view(view) {}

    void detach()
    {
        QMutexLocker lock(&m_mutex);
        m_view = nullptr;
    }

    void deliver(QImage image, QSize decodedSize, qint64 frameTime)
    {
        QMutexLocker lock(&m_mutex);
        if (!m_view)
            return;
        FrameView *view = m_view;
        QMetaObject::invokeMethod(
            view,
            [view, image = std::move(image), decodedSize, frameTime]() mutable {
                view->onDecoded(std::move(image), decodedSize, frameTime);
            },
            Qt::QueuedConnection);
    }

private:
    QMutex m_mutex;
    FrameView *m_view;
};

namespace {

QThreadPool *decodePool()
{
    // Two threads: enough to keep a 16-camera grid at 30 fps on two cores without starving the GUI.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(2);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return pool;
}

// What a decode needs to know of its view, taken on the GUI thread: the view's size in device pixels and
// how the picture sits in it.
struct Placement
{
    QSizeF pixels;
    int rotation = 0;
    FrameView::AspectMode mode = FrameView::Fit;
};

// The picture ends up at exactly the pixels it covers on screen, so the scene graph copies it instead of
// resampling it every time it draws. libjpeg decodes at the smallest of its scales that covers those pixels,
// taken from the frame's own header, so a camera that changes resolution, or one whose shape differs from
// the view's, is never decoded larger than needed; PictureScaler takes it the rest of the way. Decoding
// goes into this thread's scratch picture and the result into the view's spare one: a fresh buffer per
// frame costs page faults in the kernel that take a large share of the time.
QImage decode(const QByteArray &jpeg, const Placement &placement, QImage picture, QSize &decodedSize)
{
    thread_local QImage scratch;
    QImage decoded = JpegDecoder::decode(
        jpeg,
        [&placement](QSize full) {
            return FrameView::decodeReduction(
                full,
                FrameView::pictureRect(placement.pixels, full, placement.rotation, placement.mode).size());
        },
        std::move(scratch));
    if (decoded.isNull())
        return {};
    decodedSize = decoded.size();
    const QSize shown =
        FrameView::pictureRect(placement.pixels, decoded.size(), placement.rotation, placement.mode)
            .size()
            .toSize();
    if (!PictureScaler::canScale(decoded, shown)) {
        // Shown as decoded (or grown by the scene graph); the view's spare memory becomes the scratch.
        scratch = std::move(picture);
        return decoded;
    }
    QImage scaled = PictureScaler::scale(decoded, shown, std::move(picture));
    scratch = std::move(decoded);
    return scaled;
}

} // namespace

FrameView::FrameView(QQuickItem *parent) : QQuickItem(parent), m_sink(std::make_shared<FrameDecodeSink>(this))
{
    // No clip: pictureRect() always lies inside the item, whatever the rotation and aspect mode.
    setFlag(ItemHasContents, true);
}

FrameView::~FrameView()
{
    m_sink->detach();
}

void FrameView::setStream(FrameStream *stream)
{
    if (m_stream == stream)
        return;
    disconnect(m_frameConnection);
    disconnect(m_pictureConnection);
    if (m_stream)
        m_stream->setPictureSize(this, {});
    m_stream = stream;
    m_pending.clear();
    m_pendingPicture = Picture();
    m_ownArrived = false;
    if (stream) {
        m_frameConnection = connect(stream, &FrameStream::frameReady, this, [this](const QByteArray &jpeg) {
            ownArrived();
            onFrame(jpeg, m_stream ? m_stream->frameTime() : 0);
        });
        m_pictureConnection =
            connect(stream, &FrameStream::pictureReady, this, [this](const Picture &picture) {
                ownArrived();
                onPicture(picture, m_stream ? m_stream->frameTime() : 0);
            });
    }
    listenToStandIn();
    reportSize();
    Q_EMIT streamChanged();
}

void FrameView::setStandIn(FrameStream *standIn)
{
    if (m_standIn == standIn)
        return;
    m_standIn = standIn;
    listenToStandIn();
    Q_EMIT standInChanged();
}

void FrameView::listenToStandIn()
{
    disconnect(m_standInFrames);
    disconnect(m_standInPictures);
    // Its pictures come at its own size: it is not told this view's, which would make it decode larger for
    // a moment's use.
    if (!m_standIn || m_standIn == m_stream || m_ownArrived)
        return;
    m_standInFrames = connect(m_standIn, &FrameStream::frameReady, this, [this](const QByteArray &jpeg) {
        onFrame(jpeg, m_standIn ? m_standIn->frameTime() : 0);
    });
    m_standInPictures = connect(m_standIn, &FrameStream::pictureReady, this, [this](const Picture &picture) {
        onPicture(picture, m_standIn ? m_standIn->frameTime() : 0);
    });
}

void FrameView::ownArrived()
{
    if (m_ownArrived)
        return;
    m_ownArrived = true;
    disconnect(m_standInFrames);
    disconnect(m_standInPictures);
}

void FrameView::reportSize()
{
    if (!m_stream)
        return;
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    QSize pixels = (size() * dpr).toSize();
    if (m_rotation == 90 || m_rotation == 270)
        pixels.transpose();
    // Hidden too: a view that asked for nothing would leave its camera decoded at its full size (what an
    // empty wish means) while nobody sees it, and pictures of its size are there at once when it shows.
    m_stream->setPictureSize(this, pixels);
}

void FrameView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        reportSize();
}

void FrameView::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemVisibleHasChanged || change == ItemSceneChange ||
        change == ItemDevicePixelRatioHasChanged)
        reportSize();
}

void FrameView::clear()
{
    setStream(nullptr);
}

void FrameView::setPictureRotation(int degrees)
{
    degrees = ((degrees % 360) + 360) % 360;
    if (m_rotation == degrees)
        return;
    m_rotation = degrees;
    reportSize();
    update();
    Q_EMIT pictureRotationChanged();
}

void FrameView::setAspectMode(AspectMode mode)
{
    if (m_aspectMode == mode)
        return;
    m_aspectMode = mode;
    update();
    Q_EMIT aspectModeChanged();
}

void FrameView::setMirrored(bool mirrored)
{
    if (m_mirrored == mirrored)
        return;
    m_mirrored = mirrored;
    update();
    Q_EMIT mirroredChanged();
}

bool FrameView::isSeen() const
{
    QQuickWindow *w = window();
    if (!w || !w->isExposed() || (w->windowStates() & Qt::WindowMinimized) || !isVisible())
        return false;
    // What is left of the view inside every clipping item above it (a scrolled grid, the screen's area)
    // and the window.
    QRectF seen = mapRectToScene(boundingRect()) & QRectF(QPointF(0, 0), w->size());
    for (const QQuickItem *item = this; item && !seen.isEmpty(); item = item->parentItem()) {
        if (item->opacity() <= 0)
            return false;
        if (item->clip() && item != this)
            seen &= item->mapRectToScene(item->clipRect());
    }
    return !seen.isEmpty();
}

void FrameView::skipUnseen()
{
    ++m_framesUnseen;
    Q_EMIT framesUnseenChanged();
}

void FrameView::onFrame(const QByteArray &jpeg, qint64 frameTime)
{
    if (!isSeen()) {
        m_pending.clear();
        skipUnseen();
        return;
    }
    if (m_decoding) {
        m_pending = jpeg; // newest wins; the older pending frame is dropped
        m_pendingPicture = Picture();
        m_pendingTime = frameTime;
        return;
    }
    startDecode(jpeg, frameTime);
}

void FrameView::onPicture(const Picture &picture, qint64 frameTime)
{
    if (!isSeen()) {
        m_pendingPicture = Picture();
        skipUnseen();
        return;
    }
    if (m_decoding) {
        m_pendingPicture = picture;
        m_pending.clear();
        m_pendingTime = frameTime;
        return;
    }
    startConvert(picture, frameTime);
}

void FrameView::startConvert(Picture picture, qint64 frameTime)
{
    const QSize shown = pictureRect(size() * (window() ? window()->effectiveDevicePixelRatio() : 1.0),
                                    picture.size(), m_rotation, m_aspectMode)
                            .size()
                            .toSize();
    const QSize full = picture.size();
    // Made for this view, or smaller than it (the scene graph enlarges it): only turned into RGB.
    const bool fits = shown.width() >= full.width() || shown.height() >= full.height() || shown.isEmpty();
    m_decoding = true;
    std::weak_ptr<FrameDecodeSink> sink = m_sink;
    decodePool()->start([picture = std::move(picture), shown, fits, sink, frameTime,
                         buffer = std::move(m_spare), full]() mutable {
        QImage image = picture.toImage(fits ? std::move(buffer) : QImage());
        if (!fits) {
            image = PictureScaler::canScale(image, shown)
                        ? PictureScaler::scale(image, shown, std::move(buffer))
                        : image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        if (auto s = sink.lock())
            s->deliver(std::move(image), full, frameTime);
    });
}

void FrameView::startDecode(QByteArray jpeg, qint64 frameTime)
{
    m_decoding = true;
    const Placement placement{size() * (window() ? window()->effectiveDevicePixelRatio() : 1.0), m_rotation,
                              m_aspectMode};
    std::weak_ptr<FrameDecodeSink> sink = m_sink;
    decodePool()->start(
        [jpeg = std::move(jpeg), placement, sink, frameTime, buffer = std::move(m_spare)]() mutable {
            QSize decodedSize;
            QImage image = decode(jpeg, placement, std::move(buffer), decodedSize);
            if (auto s = sink.lock())
                s->deliver(std::move(image), decodedSize, frameTime);
        });
}

void FrameView::onDecoded(QImage image, QSize decodedSize, qint64 frameTime)
{
    m_decoding = false;
    if (!image.isNull()) {
        const bool first = m_image.isNull();
        m_spare = std::exchange(m_image, std::move(image));
        m_decodedSize = decodedSize;
        m_imageTime = frameTime;
        if (frameTime > 0 && FrameStats::instance()) {
            m_imageDecodedTime = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count();
        }
        m_imageDirty = true;
        ++m_framesShown;
        update();
        if (first)
            Q_EMIT hasFrameChanged();
        Q_EMIT framesShownChanged();
    }
    startPending();
}

void FrameView::startPending()
{
    if (!m_pendingPicture.isNull()) {
        Picture next = std::exchange(m_pendingPicture, Picture());
        if (isSeen())
            startConvert(std::move(next), m_pendingTime);
        else
            skipUnseen();
        return;
    }
    if (!m_pending.isEmpty()) {
        QByteArray next;
        next.swap(m_pending);
        if (isSeen())
            startDecode(std::move(next), m_pendingTime);
        else
            skipUnseen();
    }
}

QSGNode *FrameView::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    // root: black background rectangle, then a transform node holding the picture.
    auto *background = static_cast<QSGRectangleNode *>(oldNode);
    if (!background) {
        background = window()->createRectangleNode();
        background->setColor(Qt::black);
        background->appendChildNode(new QSGTransformNode);
    }
    // Setting the rect marks the node changed even when it is the same, and the software renderer then fills
    // the whole black background again under every new picture.
    if (background->rect() != boundingRect())
        background->setRect(boundingRect());

    auto *transform = static_cast<QSGTransformNode *>(background->firstChild());
    auto *imageNode = static_cast<QSGImageNode *>(transform->firstChild());
    if (m_image.isNull()) {
        if (imageNode) {
            transform->removeChildNode(imageNode);
            delete imageNode;
        }
        return background;
    }
    const bool newPicture = !imageNode || m_imageDirty;
    if (!imageNode) {
        // The texture goes in before the node joins the tree: the software renderer reads it at once.
        imageNode = window()->createImageNode();
        imageNode->setOwnsTexture(true);
        imageNode->setFiltering(QSGTexture::Linear);
        imageNode->setTexture(window()->createTextureFromImage(m_image));
        transform->appendChildNode(imageNode);
    } else if (m_imageDirty) {
        // Owned textures are deleted by the node when replaced.
        imageNode->setTexture(window()->createTextureFromImage(m_image));
    }
    m_imageDirty = false;
    if (newPicture && m_imageTime > 0) {
        if (FrameStats *stats = FrameStats::instance())
            stats->pictureUpdated(window(), m_stream ? m_stream->deviceId() : QString(), m_imageTime,
                                  m_imageDecodedTime);
    }
    imageNode->setRect(placedRect());
    transform->setMatrix(pictureTransform());
    return background;
}

} // namespace camloom
