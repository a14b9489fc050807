#pragma once

#include <QByteArray>
#include <QStringList>

#include <optional>

#include "store/boxkey.h"

namespace camloom {

// The commands of camloom-box. Exit codes: 0 done, 1 failed (or no such key), 2 bad usage, 3 the box is
// in use by another process, 4 the file is damaged (what could be read was printed).
class BoxCommand
{
public:
    enum Exit { Done = 0, Failed = 1, Usage = 2, InUse = 3, Damaged = 4 };

    static int run(const QStringList &arguments);
    static QByteArray usage();

    // "int:N" names an integer key, "text:..." a text key; anything else is a text key as written.
    static std::optional<BoxKey> parseKey(const QString &text);
    // null, bool:true|false, int:N, double:X or text:...
    static std::optional<QVariant> parseValue(const QString &text);
};

} // namespace camloom
