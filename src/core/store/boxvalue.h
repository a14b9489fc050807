#pragma once

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QVariant>

namespace camloom {

// How box values look in C++ (the QVariant's type decides the type byte when writing):
//   null              QVariant::fromValue(nullptr) (an invalid QVariant is written as null too)
//   integer           qint64 (int, uint, quint64 and the other integer types are accepted for writing)
//   floating point    double (float accepted for writing); 1.0 stays a double, 1 stays an integer
//   boolean           bool
//   text              QString
//   byte array        QByteArray
//   typed lists       QList<qint64>, QList<double>, QList<bool>, QStringList
//   general list      QVariantList
//   map               BoxMap (QVariantMap and QVariantHash are accepted for writing, with text keys)
//   date and time     QDateTime (written with the UTC flag when it holds UTC time, else as local time)
//   big integer       BoxBigInt
struct BoxBigInt
{
    QString numeral; // decimal, with an optional leading '-'

    static bool isValidNumeral(QStringView numeral);
    friend bool operator==(const BoxBigInt &a, const BoxBigInt &b) { return a.numeral == b.numeral; }
    friend bool operator!=(const BoxBigInt &a, const BoxBigInt &b) { return !(a == b); }
};

// A map as the format holds it: keys may be any value, and entries keep the order they were written in.
struct BoxMap
{
    QList<QPair<QVariant, QVariant>> entries;

    friend bool operator==(const BoxMap &a, const BoxMap &b);
    friend bool operator!=(const BoxMap &a, const BoxMap &b) { return !(a == b); }
};

namespace BoxValue {

inline QVariant null()
{
    return QVariant::fromValue(nullptr);
}
bool isNull(const QVariant &value);
// Equal in type and value, recursively: integer 1 and double 1.0 differ here, unlike QVariant's ==.
bool same(const QVariant &a, const QVariant &b);

} // namespace BoxValue

} // namespace camloom

Q_DECLARE_METATYPE(camloom::BoxBigInt)
Q_DECLARE_METATYPE(camloom::BoxMap)
