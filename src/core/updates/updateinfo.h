#pragma once

#include <QJsonObject>
#include <QString>

namespace camloom {

// What an update answer offers, taken as plain texts.
struct UpdateInfo
{
    QString latestVersion;
    QString downloadUrl;
    QString releaseNotes;
    QString currentVersion;

    enum class Verdict {
        NoUpdate,  // "update_available" is not exactly JSON true
        Update,    // info is filled
        Malformed, // an update, but one of the offered texts is not a JSON string
    };

    // Reads "update_available", "latest_version", "download_url" and "release_notes"; other keys are
    // ignored and a missing text reads as empty.
    static Verdict read(const QJsonObject &answer, const QString &currentVersion, UpdateInfo &info);
};

} // namespace camloom
