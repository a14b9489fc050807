/*
 * Defines when two box values count as the same, and which numerals a big integer may have.
 * BoxValue::same settles nulls first, then demands equal types, then handles the types for which a
 * plain == is too loose or too strict. It calls itself for list elements, and BoxMap's == calls it
 * for keys and values.
 */
#include "boxvalue.h"

#include <QDateTime>

#include <cmath>

namespace camloom {

bool BoxBigInt::isValidNumeral(QStringView numeral)
{
    qsizetype i = numeral.startsWith(QLatin1Char('-')) ? 1 : 0;
    // Catches both "" and a lone "-", which have no digit. Leading zeros pass, so "007" is valid.
    if (i == numeral.size())
        return false;
    for (; i < numeral.size(); ++i) {
        if (numeral[i] < QLatin1Char('0') || numeral[i] > QLatin1Char('9'))
            return false;
    }
    return true;
}

bool operator==(const BoxMap &a, const BoxMap &b)
{
    if (a.entries.size() != b.entries.size())
        return false;
    // Entries are compared by position, so the same pairs in another order make a different map.
    for (qsizetype i = 0; i < a.entries.size(); ++i) {
        if (!BoxValue::same(a.entries[i].first, b.entries[i].first) ||
            !BoxValue::same(a.entries[i].second, b.entries[i].second))
            return false;
    }
    return true;
}

namespace BoxValue {

bool isNull(const QVariant &value)
{
    return !value.isValid() || value.metaType() == QMetaType::fromType<std::nullptr_t>();
}

bool same(const QVariant &a, const QVariant &b)
{
    if (isNull(a) || isNull(b))
        return isNull(a) && isNull(b);
    if (a.metaType() != b.metaType())
        return false;
    const int id = a.metaType().id();
    if (id == QMetaType::Double) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        // NaN equals NaN here, so a value holding one is still the same as itself.
        return (std::isnan(x) && std::isnan(y)) || x == y;
    }
    // QList's own == would call two lists with NaN at the same place different.
    if (a.metaType() == QMetaType::fromType<QList<double>>()) {
        const auto x = a.value<QList<double>>();
        const auto y = b.value<QList<double>>();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!same(QVariant(x[i]), QVariant(y[i])))
                return false;
        }
        return true;
    }
    if (id == QMetaType::QVariantList) {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!same(x[i], y[i]))
                return false;
        }
        return true;
    }
    if (id == QMetaType::QDateTime) {
        const QDateTime x = a.toDateTime();
        const QDateTime y = b.toDateTime();
        // QDateTime's == compares only the moment, so the UTC and local forms of one moment need
        // the second test to differ.
        return x == y && x.timeSpec() == y.timeSpec();
    }
    return a == b;
}

} // namespace BoxValue

} // namespace camloom
