/*
 * Collects frame streams through weak pointers and lists those still open; adding a stream or its
 * closing emits streamsChanged, on which listeners ask again.
 */
#include "streamlistsource.h"

#include "camera/capture/framestream.h"

namespace camloom {

void StreamListSource::add(FrameStream *stream)
{
    if (!stream)
        return;
    m_streams.append(stream);
    connect(stream, &FrameStream::closed, this, &ShareSource::streamsChanged);
    Q_EMIT streamsChanged();
}

QList<FrameStream *> StreamListSource::streams()
{
    QList<FrameStream *> out;
    for (const QPointer<FrameStream> &stream : std::as_const(m_streams)) {
        // A destroyed stream reads as null here, so entries need no removal.
        if (stream && !stream->isClosed())
            out.append(stream);
    }
    return out;
}

} // namespace camloom
