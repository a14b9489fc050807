#pragma once

#include "sharesource.h"

#include <QPointer>

namespace camloom {

// A fixed set of frame streams as the share's pictures; a stream that ends drops out.
class StreamListSource : public ShareSource
{
    Q_OBJECT

public:
    using ShareSource::ShareSource;

    void add(FrameStream *stream);
    QList<FrameStream *> streams() override;

private:
    QList<QPointer<FrameStream>> m_streams;
};

} // namespace camloom
