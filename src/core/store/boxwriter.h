#pragma once

#include "boxresult.h"

#include <QByteArray>
#include <QVariant>

namespace camloom::BoxWriter {

// The little-endian forms the format writes numbers in.
void putU32(QByteArray &out, quint32 v);
// One typed value, type byte and payload, nested no deeper than the format allows.
BoxResult writeValue(QByteArray &out, const QVariant &value, int depth);

} // namespace camloom::BoxWriter
