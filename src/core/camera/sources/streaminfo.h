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

    bool ok() const { return error.isEmpty(); }
    // "Connected: 1280x720, H.264", or the error.
    QString summary() const;

    // "H.264", "H.265", "MJPEG", or ffmpeg's name in capitals.
    static QString codecLabel(const QString &codec);
    // The video stream ffmpeg's input listing names: codec and size; empty codec when none.
    static StreamInfo parse(const QString &listing);
};

} // namespace camloom
