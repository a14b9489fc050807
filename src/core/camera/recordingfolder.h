#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace camloom {

class LoggingService;

// The folder recordings and snapshots go to: the user's choice, or Documents/Camloom/recordings, and why
// it cannot be used right now. A folder that cannot be made is still named, so the user sees which folder
// is meant and can choose another.
class RecordingFolder
{
public:
    explicit RecordingFolder(LoggingService *log);

    QString path() const { return m_path; }
    // Why the folder cannot be used (it names the folder); "" when it can.
    QString problem() const { return m_problem; }

    // Makes the folder if it is missing and finds out again whether it can be used (an earlier try may
    // have failed, or the folder gone since). True when path or problem changed.
    bool refresh();
    // Takes a stored choice as it is; "" is the default folder. True when path or problem changed.
    bool use(const QString &folder);
    // The user's choice: refused with the reason when it cannot be written to, else used and saved.
    // Gives the reason, or "" when the folder is in use.
    QString choose(const QString &folder);
    void setSaver(std::function<void(const QString &)> save) { m_save = std::move(save); }

    // Where a new file with this base name goes, after checking that it can be written; "" when it
    // cannot, with the reason in problem().
    QString fileFor(const QString &fileName);
    // Writes aside and renames over the old file, so a failed write leaves no half file behind. The
    // reason when it failed, else "".
    static QString writeFile(const QString &path, const QByteArray &bytes);

private:
    LoggingService *m_log;
    QString m_chosen; // "" for the default folder
    QString m_path;
    QString m_problem;
    std::function<void(const QString &)> m_save;
};

} // namespace camloom
