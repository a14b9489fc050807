/*
 * Prints notices, one line each, to a stream chosen for the whole process; the choice is atomic
 * because threads may share it.
 */
#include "boxnotices.h"

#include <atomic>
#include <cstdio>

namespace camloom {

namespace {

std::atomic<BoxNotices::Stream> current = BoxNotices::Stream::Output;

} // namespace

void BoxNotices::setStream(Stream stream)
{
    current = stream;
}

BoxNotices::Stream BoxNotices::stream()
{
    return current;
}

void BoxNotices::print(const QString &line)
{
    FILE *out = current == Stream::Error ? stderr : stdout;
    const QByteArray bytes = line.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
    std::fputc('\n', out);
    // Flushed so the line appears even if the process then crashes.
    std::fflush(out);
}

} // namespace camloom
