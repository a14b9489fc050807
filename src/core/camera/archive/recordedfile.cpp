/*
 * Reads the recordings folder into a list of RecordedFile and deletes single files from it. scan()
 * hands each folder to addFiles(), which has fileFrom() build an entry per MP4 from its name, its
 * file times and, if asked, its header. Nothing is kept between calls, so a list is only as fresh
 * as its scan, and removeInside() checks its path on disk anew.
 */
#include "recordedfile.h"

#include "camera/media/mp4file.h"
#include "camera/media/segmentoutput.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace camloom {

QString RecordedFile::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Manual:
        return QStringLiteral("manual");
    case Kind::Motion:
        return QStringLiteral("motion");
    case Kind::Continuous:
        return QStringLiteral("continuous");
    }
    return {};
}

namespace RecordingLayout {

namespace {

RecordedFile fileFrom(const QFileInfo &info, RecordedFile::Kind kind, const QString &camera, bool withLength)
{
    RecordedFile file;
    file.path = info.absoluteFilePath();
    file.kind = kind;
    file.size = info.size();
    file.modified = info.lastModified();
    const std::optional<QDateTime> start = SegmentOutput::startOf(info.fileName());
    file.start = start ? *start : file.modified;
    // Reading the header is the costly part, so it happens only on request. With a last write at
    // 10:05:00 and a length of 300000 ms, a file without a start in its name starts at 10:00:00.
    if (const std::optional<std::chrono::milliseconds> length =
            withLength ? Mp4File::duration(file.path) : std::nullopt) {
        file.durationMs = length->count();
        // A file named otherwise started its length before it was last written.
        if (!start)
            file.start = file.modified.addMSecs(-file.durationMs);
    }
    if (!camera.isEmpty()) {
        file.camera = camera;
    } else {
        const QString base = info.completeBaseName();
        // The suffix is "_" plus 19 characters of time, so a base name of 25 characters leaves the
        // first 5 as the camera.
        const qsizetype cut = start ? base.size() - 20 : base.size(); // "_yyyy-MM-ddTHH-mm-ss"
        file.camera = base.left(cut);
    }
    return file;
}

void addFiles(QList<RecordedFile> &files, const QString &folder, RecordedFile::Kind kind,
              const QString &camera, bool withLengths)
{
    // Links are left out here as removeInside() would refuse them anyway. A name ending in ".part"
    // does not match the pattern.
    const QFileInfoList found =
        QDir(folder).entryInfoList({QStringLiteral("*.mp4")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &info : found)
        files.append(fileFrom(info, kind, camera, withLengths));
}

} // namespace

QString cameraFolderName(const QString &cameraKey)
{
    QString name;
    for (const QChar c : cameraKey) {
        const char16_t u = c.unicode();
        const bool word =
            (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
        name.append(word ? c : QLatin1Char('_'));
    }
    name.truncate(80);
    // "cam_1" stays as it is, while "cam 1" becomes "cam_1-" and 8 hex digits. A plain name cannot
    // hold "-", so it never equals a hashed one. Cutting at 80 also makes the name differ from its
    // key, and an empty key gets "-" and the hash.
    if (name == cameraKey && !name.isEmpty())
        return name;
    const QByteArray hash = QCryptographicHash::hash(cameraKey.toUtf8(), QCryptographicHash::Sha1).toHex();
    return name + QLatin1Char('-') + QString::fromLatin1(hash.left(8));
}

QString continuousFolder(const QString &recordingsFolder, const QString &cameraKey)
{
    return recordingsFolder + QLatin1Char('/') + ContinuousFolder + QLatin1Char('/') +
           cameraFolderName(cameraKey);
}

QList<RecordedFile> scan(const QString &recordingsFolder, bool withLengths)
{
    QList<RecordedFile> files;
    if (recordingsFolder.isEmpty())
        return files;
    addFiles(files, recordingsFolder, RecordedFile::Kind::Manual, {}, withLengths);
    const QDir continuous(recordingsFolder + QLatin1Char('/') + ContinuousFolder);
    const QStringList cameras = continuous.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &camera : cameras)
        addFiles(files, continuous.filePath(camera), RecordedFile::Kind::Continuous, camera, withLengths);
    const QString motion = recordingsFolder + QLatin1Char('/') + MotionFolder;
    addFiles(files, motion, RecordedFile::Kind::Motion, {}, withLengths);
    const QStringList motionCameras =
        QDir(motion).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &camera : motionCameras)
        addFiles(files, motion + QLatin1Char('/') + camera, RecordedFile::Kind::Motion, {}, withLengths);
    // Files with the same start stay in the order they were added: manual, continuous, motion.
    std::stable_sort(files.begin(), files.end(),
                     [](const RecordedFile &a, const RecordedFile &b) { return a.start < b.start; });
    return files;
}

bool removeInside(const QString &recordingsFolder, const QString &path)
{
    const QFileInfo info(path);
    // isFile() follows links, so a link to a plain file has to be refused by its own test.
    if (info.isSymLink() || !info.isFile())
        return false;
    const QString root = QFileInfo(recordingsFolder).canonicalFilePath();
    const QString canonical = info.canonicalFilePath();
    // Both paths have links and ".." resolved before they are compared. The added "/" keeps "/rec"
    // from matching "/rec2/a.mp4", and a missing root gives "", whose prefix "/" would match any
    // absolute Unix path.
    if (root.isEmpty() || !canonical.startsWith(root + QLatin1Char('/')))
        return false;
    return QFile::remove(canonical);
}

} // namespace RecordingLayout

} // namespace camloom
