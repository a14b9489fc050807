#include "audioendpoint.h"

namespace camloom {

QStringList AudioEndpoint::captureArguments(std::chrono::milliseconds fragment, bool wallClock) const
{
    QStringList args;
    if (wallClock)
        args << QStringLiteral("-use_wallclock_as_timestamps") << QStringLiteral("1");
    args << QStringLiteral("-f") << format;
    if (format == QLatin1String("pulse")) {
        // Left to itself the sound server hands over sound in blocks of up to two seconds.
        const qint64 bytes = qint64(SampleRate) * Channels * 2 * fragment.count() / 1000;
        args << QStringLiteral("-fragment_size") << QString::number(bytes);
    }
    if (format == QLatin1String("avfoundation"))
        args << QStringLiteral("-i") << QLatin1Char(':') + device; // no video: only the audio half
    else
        args << QStringLiteral("-i") << device;
    return args;
}

QStringList AudioEndpoint::playbackArguments(std::chrono::milliseconds buffer) const
{
    const bool systemDefault = device == QLatin1String("default");
    QStringList args{QStringLiteral("-f"), format};
    if (format == QLatin1String("pulse")) {
        args << QStringLiteral("-buffer_duration") << QString::number(buffer.count());
        if (!systemDefault)
            args << QStringLiteral("-device") << device;
        args << QStringLiteral("Camloom"); // the stream's name in the sound server's mixer
    } else if (format == QLatin1String("audiotoolbox")) {
        if (!systemDefault)
            args << QStringLiteral("-audio_device_index") << device;
        args << QStringLiteral("-");
    } else {
        args << device;
    }
    return args;
}

} // namespace camloom
