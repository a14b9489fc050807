#pragma once

#include <QSize>
#include <QString>

namespace camloom {

// What a test connection to a network camera found: the codec (ffmpeg's name) and size of its picture, or
// why not.
struct StreamInfo
{
    QString codec = {};
    QSize size = {};
    QString error = {};
    // The stream says its colours are BT.709 (most HD cameras); otherwise they are taken as BT.601, as
    // ffmpeg takes them.
    bool bt709 = false;

    bool ok() const { return error.isEmpty(); }
    // "Connected: 1280x720, H.264", or the error.
    QString summary() const;

    // "H.264", "H.265", "MJPEG", or ffmpeg's name in capitals.
    static QString codecLabel(const QString &codec);
    // The video stream ffmpeg's input listing names: codec, size and colour matrix; empty codec when none.
    static StreamInfo parse(const QString &listing);
};

} // namespace camloom
