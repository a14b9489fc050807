#pragma once

#include <QString>

namespace camloom::FragmentedMp4 {

// What repair() found and did.
enum class Repair {
    Whole,   // every box complete: left as it was
    Cut,     // an unfinished fragment at the end was cut off; the rest plays
    Removed, // nothing playable (no header, or no whole fragment): the file was removed
    Failed,  // it could not be read or changed
};

// Brings a fragmented MP4 whose writer was killed back to a file that plays: the top-level boxes are
// walked and the file is cut after the last whole fragment (a "moof" with its "mdat"). Reads headers only.
Repair repair(const QString &path);

} // namespace camloom::FragmentedMp4
