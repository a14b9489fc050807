#pragma once

#include <QByteArray>
#include <QVariant>

namespace camloom {

// The one-line JSON form in which camloom-box prints box values: texts as strings, numbers as numbers
// (a whole double keeps its ".0", so 1 and 1.0 stay apart), lists and maps as arrays and objects (map keys
// in their text form), byte arrays as base64 strings, dates as ISO 8601 strings, big integers as bare
// numbers. NaN and the infinities, which JSON cannot hold, print as the strings "NaN", "Infinity",
// "-Infinity".
class BoxJson
{
public:
    static QByteArray format(const QVariant &value);
    static QByteArray quote(const QString &text);
};

} // namespace camloom
