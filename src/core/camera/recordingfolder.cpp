/*
 * Settles which folder recordings go to and remembers why it is unusable. Every route ends in
 * refresh(), which works out path and problem afresh from m_chosen; use() and choose() set
 * m_chosen first, and fileFor() refreshes before each new file. Until one of these has run, the
 * path is empty.
 */
#include "recordingfolder.h"

#include "captureproblem.h"
#include "log/loggingservice.h"
#include "platform/documentsfolder.h"

#include <QDir>
#include <QSaveFile>

namespace camloom {

namespace {
const QString Tag = QStringLiteral("CameraNotifier");
}

RecordingFolder::RecordingFolder(LoggingService *log) : m_log(log) {}

bool RecordingFolder::refresh()
{
    QString path = m_chosen;
    QString problem;
    if (path.isEmpty()) {
        const QString documents = documentsFolder();
        if (documents.isEmpty())
            problem = QStringLiteral("the system names no documents folder");
        else
            path = documents + QStringLiteral("/Camloom/recordings");
    }
    if (problem.isEmpty() && !QDir().mkpath(path))
        problem = CaptureProblem::folderProblem(path);
    // Said once per problem, not at every recording that meets it again.
    if (!problem.isEmpty() && problem != m_problem)
        m_log->error(Tag, QStringLiteral("Failed to init recording dir: ") + problem);
    // Compared before the members are overwritten, or the answer would be false every time.
    const bool changed = problem != m_problem || path != m_path;
    m_problem = problem;
    m_path = path;
    return changed;
}

bool RecordingFolder::use(const QString &folder)
{
    m_chosen = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
    return refresh();
}

QString RecordingFolder::choose(const QString &folder)
{
    const QString path = folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
    if (!path.isEmpty()) {
        // Made before the write check, so that a new folder can be chosen. A refusal returns
        // before use(), leaving the earlier choice in force and nothing saved.
        QDir().mkpath(path);
        if (const QString problem = CaptureProblem::writeProblem(path); !problem.isEmpty())
            return problem;
    }
    use(path);
    if (m_save)
        m_save(m_chosen);
    m_log->info(Tag, QStringLiteral("Recordings folder: ") + m_path);
    return m_problem;
}

QString RecordingFolder::fileFor(const QString &fileName)
{
    refresh();
    if (!m_problem.isEmpty() || m_path.isEmpty())
        return {};
    // A folder can exist and still refuse writing, which refresh() does not test. The next
    // refresh() drops this problem and starts over.
    if (const QString problem = CaptureProblem::writeProblem(m_path); !problem.isEmpty()) {
        m_problem = problem;
        return {};
    }
    return m_path + QLatin1Char('/') + fileName;
}

QString RecordingFolder::writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // The steps stop at the first failure; without commit() the old file stays untouched.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return {};
    return file.errorString();
}

} // namespace camloom
