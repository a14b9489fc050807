#pragma once

#include <QString>

namespace camloom {

// Where the store's own lines go (a repaired or restored file, a skipped entry): standard output by
// default, standard error for command-line modes, whose standard output carries their results for
// scripts to read.
class BoxNotices
{
public:
    enum class Stream { Output, Error };

    static void setStream(Stream stream);
    static Stream stream();
    static void print(const QString &line);
};

} // namespace camloom
