/*
 * Turns the server's JSON answer into an UpdateInfo plus a verdict, checking the update flag first
 * and the offered texts only when it is set.
 */
#include "updateinfo.h"

#include <QJsonValue>

namespace camloom {

namespace {

// Fails only for a value of the wrong type, such as a number; a missing or null key succeeds with
// out cleared.
bool readText(const QJsonObject &answer, const QString &key, QString &out)
{
    const QJsonValue value = answer.value(key);
    if (value.isUndefined() || value.isNull()) {
        out.clear();
        return true;
    }
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

} // namespace

UpdateInfo::Verdict UpdateInfo::read(const QJsonObject &answer, const QString &currentVersion,
                                     UpdateInfo &info)
{
    // Only a real boolean true counts: "true" or 1 from a sloppy server mean no update.
    const QJsonValue available = answer.value(QStringLiteral("update_available"));
    if (!available.isBool() || !available.toBool())
        return Verdict::NoUpdate;
    // Filled apart from info, so a malformed answer leaves the caller's info untouched even when
    // the first texts were fine.
    UpdateInfo next;
    next.currentVersion = currentVersion;
    if (!readText(answer, QStringLiteral("latest_version"), next.latestVersion) ||
        !readText(answer, QStringLiteral("download_url"), next.downloadUrl) ||
        !readText(answer, QStringLiteral("release_notes"), next.releaseNotes))
        return Verdict::Malformed;
    info = next;
    return Verdict::Update;
}

} // namespace camloom
