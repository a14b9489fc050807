#pragma once

#include "boxresult.h"

#include <QMetaType>
#include <QString>
#include <QtGlobal>

namespace camloom::BoxFormat {

// What the reading and the writing of box values share: the type bytes, the limits and the words of their
// errors.
enum Type : quint8 {
    TypeNull = 0,
    TypeInt = 1,
    TypeDouble = 2,
    TypeBool = 3,
    TypeText = 4,
    TypeBytes = 5,
    TypeIntList = 6,
    TypeDoubleList = 7,
    TypeBoolList = 8,
    TypeTextList = 9,
    TypeList = 10,
    TypeMap = 11,
    TypeLocalDateTime = 16,
    TypeBigInt = 17,
    TypeDateTime = 18,
};

inline const QString NotEnoughBytes = QStringLiteral("Not enough bytes available.");
inline const QString AdapterQuestion = QStringLiteral("Is a type adapter registered for it?");
// Dates are kept to the range a millisecond clock of 100 million days either side of 1970 can name.
constexpr double MaxDateMillis = 8.64e15;

inline BoxResult formatError(const QString &message)
{
    return BoxResult::failure(BoxResult::Error::Format, message);
}

inline BoxResult unsupported(const QString &message)
{
    return BoxResult::failure(BoxResult::Error::Unsupported, message);
}

// Whether a QVariant of this type id holds a whole number the format writes as one.
inline bool isIntegerType(int id)
{
    switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

} // namespace camloom::BoxFormat
