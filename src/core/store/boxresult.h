#pragma once

#include <QString>

namespace camloom {

// Outcome of a box operation. Failures carry a one-line message meant for people.
struct BoxResult
{
    enum class Error {
        None,
        Io,          // a file call failed
        Locked,      // another process holds the box's lock
        Format,      // a frame whose checksum matches but whose contents cannot be read
        Unsupported, // a key or value that the format cannot hold
        Closed,      // the box was closed
        ReadOnly,    // a change asked of a box opened read-only
    };

    Error error = Error::None;
    QString message;
    QString path; // the file or folder a failure is about, when there is one

    bool ok() const { return error == Error::None; }

    static BoxResult success() { return {}; }
    static BoxResult failure(Error error, const QString &message, const QString &path = {})
    {
        return {error, message, path};
    }
};

} // namespace camloom
