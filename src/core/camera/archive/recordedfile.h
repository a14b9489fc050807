#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace camloom {

// One recording found in the recordings folder. Its camera and start come from where it lies and what it
// is called, so the folder itself is the record: a file copied in by hand is one, one deleted is gone.
struct RecordedFile
{
    enum class Kind { Manual, Motion, Continuous };

    QString path;
    Kind kind = Kind::Manual;
    // The camera's folder of continuous files, else the name part of the file name.
    QString camera;
    QDateTime start;    // local time, from the name; the file's own time when the name has none
    QDateTime modified; // the last write: for a file still being written, where it ends so far
    qint64 size = 0;
    // How long it plays as its own header says (a finished MP4); -1 when it does not say.
    qint64 durationMs = -1;

    // How long it plays: as its header says, else from its start to its last write (a segment's clock).
    qint64 lengthMs() const { return durationMs > 0 ? durationMs : qMax<qint64>(0, start.msecsTo(modified)); }

    static QString kindName(Kind kind);
};

// Where each kind of recording lies below the recordings folder.
namespace RecordingLayout {

inline const QString ContinuousFolder = QStringLiteral("continuous");
inline const QString MotionFolder = QStringLiteral("motion");

// The folder name of a camera's continuous files: its key with every non-word character as "_", and a
// short hash of the key when that changed anything, so two keys never share a folder and no key can name
// a path of its own.
QString cameraFolderName(const QString &cameraKey);
QString continuousFolder(const QString &recordingsFolder, const QString &cameraKey);

// Every recording (MP4) of the folder: manual ones at its top, continuous ones in a folder per camera,
// motion ones below the motion folder. Sorted by start. withLengths: each file's header is read for its
// length too (the library shows it; keeping the folder needs only starts and sizes).
QList<RecordedFile> scan(const QString &recordingsFolder, bool withLengths = true);

// Deletes the file when it is a plain file inside the folder: never a link, never a path that leads out.
bool removeInside(const QString &recordingsFolder, const QString &path);

} // namespace RecordingLayout

} // namespace camloom
