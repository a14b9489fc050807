/*
 * Turns a stored value into one line of JSON by its run-time type. format() handles plain values
 * itself and calls itself for the items of lists and maps, so nesting may go to any depth the
 * value has. Each text passes through quote(), which escapes line breaks, so no value can spread
 * over two lines of a dump.
 */
#include "boxjson.h"

#include "store/boxvalue.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace camloom {

namespace {

QByteArray number(double d)
{
    if (std::isnan(d))
        return "\"NaN\"";
    if (std::isinf(d))
        return d > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    QByteArray text = QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
    // The shortest form of 3.0 is 3, which would read as an integer, so it becomes 3.0. A form
    // with an exponent, such as 1e+20, is already recognisable as a double and is left alone.
    if (!text.contains('.') && !text.contains('e'))
        text += ".0";
    return text;
}

QByteArray dateText(const QDateTime &when)
{
    if (when.timeSpec() == Qt::UTC)
        return when.toString(Qt::ISODateWithMs).toUtf8();
    // Qt writes no offset for a local time, so the time is first given its own offset explicitly:
    // noon two hours ahead of UTC ends in 12:00:00.000+02:00, where a UTC time ends in Z.
    return when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODateWithMs).toUtf8();
}

// The comma goes before each item but the first, so an empty list gives [] and no comma trails.
template<typename List, typename Format> QByteArray array(const List &list, Format format)
{
    QByteArray out = "[";
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += ',';
        out += format(list[i]);
    }
    return out + ']';
}

// JSON member names must be strings, so a key of another type is formatted first and the result
// quoted: the integer 5 becomes "5".
QByteArray keyText(const QVariant &key)
{
    if (key.metaType().id() == QMetaType::QString)
        return BoxJson::quote(key.toString());
    return BoxJson::quote(QString::fromUtf8(BoxJson::format(key)));
}

} // namespace

QByteArray BoxJson::quote(const QString &text)
{
    QByteArray out = "\"";
    // Going byte by byte is enough: in UTF-8 each byte of a character outside ASCII is 0x80 or
    // above, so none can be mistaken for a quote, a backslash or a control character.
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (uchar(c) < 0x20 || c == 0x7f)
                out += "\\u00" + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
            else
                out += c;
        }
    }
    return out + '"';
}

QByteArray BoxJson::format(const QVariant &value)
{
    // Tested ahead of the switch, which has no case for null.
    if (BoxValue::isNull(value))
        return "null";
    const QMetaType type = value.metaType();
    switch (type.id()) {
    case QMetaType::Bool:
        return value.toBool() ? "true" : "false";
    case QMetaType::LongLong:
    case QMetaType::Int:
        return QByteArray::number(value.toLongLong());
    case QMetaType::Double:
        return number(value.toDouble());
    case QMetaType::QString:
        return quote(value.toString());
    case QMetaType::QByteArray:
        return '"' + value.toByteArray().toBase64() + '"';
    case QMetaType::QStringList:
        return array(value.toStringList(), [](const QString &s) { return quote(s); });
    case QMetaType::QVariantList:
        return array(value.toList(), [](const QVariant &v) { return format(v); });
    case QMetaType::QDateTime:
        return '"' + dateText(value.toDateTime()) + '"';
    default:
        break;
    }
    // These types get their ids at run time, so they cannot be case labels and are compared one by
    // one.
    if (type == QMetaType::fromType<QList<qint64>>())
        return array(value.value<QList<qint64>>(), [](qint64 v) { return QByteArray::number(v); });
    if (type == QMetaType::fromType<QList<double>>())
        return array(value.value<QList<double>>(), [](double v) { return number(v); });
    if (type == QMetaType::fromType<QList<bool>>())
        return array(value.value<QList<bool>>(), [](bool v) { return QByteArray(v ? "true" : "false"); });
    // The digits are copied as they are kept, since passing them through a double would lose some.
    if (type == QMetaType::fromType<BoxBigInt>())
        return value.value<BoxBigInt>().numeral.toLatin1();
    if (type == QMetaType::fromType<BoxMap>()) {
        QByteArray out = "{";
        const BoxMap map = value.value<BoxMap>();
        for (qsizetype i = 0; i < map.entries.size(); ++i) {
            if (i > 0)
                out += ',';
            out += keyText(map.entries[i].first) + ':' + format(map.entries[i].second);
        }
        return out + '}';
    }
    // A type not handled above prints as its quoted text form, or as "" if it has none, so the
    // line stays valid JSON.
    return quote(value.toString());
}

} // namespace camloom
