/*
 * Lists the recordings found on disk as a model, makes their thumbnails and exports time ranges.
 * refresh() scans the folder into m_files, sorts it and starts the thumbnail chain, in which one
 * ffmpeg process at a time fills the cache and its end starts the next. Rows are positions in
 * m_files, so they hold only until the next refresh() or remove(). Exports run as a coroutine
 * beside this, one at a time, guarded by m_exporting.
 */
#include "recordinglibrary.h"

#include "camera/archive/recordingkeeper.h"
#include "camera/archive/segmentexport.h"
#include "cameranotifier.h"
#include "ffmpeg/childguard.h"
#include "ffmpeg/ffmpegprogram.h"
#include "platform/urllauncher.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace camloom {

RecordingLibrary::RecordingLibrary(CameraNotifier *cameras, UrlLauncher *launcher, QObject *parent)
    : QAbstractListModel(parent), m_cameras(cameras), m_launcher(launcher),
      m_thumbnails(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                   QStringLiteral("/thumbnails"))
{
}

RecordingLibrary::~RecordingLibrary()
{
    // A picture still being made is not waited for.
    if (m_thumbnailer) {
        // Disconnected first, because the kill would otherwise emit finished() and run the handler
        // that touches the model and queues another picture. The wait is bounded to two seconds.
        m_thumbnailer->disconnect(this);
        m_thumbnailer->kill();
        m_thumbnailer->waitForFinished(2000);
    }
}

QString RecordingLibrary::folder() const
{
    return m_cameras ? m_cameras->recordingDirectory() : m_folder;
}

QString RecordingLibrary::cameraName(const RecordedFile &file) const
{
    // Continuous files carry a folder name made from the device key, so the display name is found
    // by making the same folder name for each known device. Other kinds, and cameras no longer
    // known, show file.camera as it is.
    if (file.kind != RecordedFile::Kind::Continuous || !m_cameras)
        return file.camera;
    const CameraState &state = m_cameras->state();
    for (const CameraDevice &device : state.devices) {
        if (device.isFFmpegDevice() && RecordingLayout::cameraFolderName(device.key()) == file.camera)
            return state.displayName(device.id);
    }
    return file.camera;
}

void RecordingLibrary::refresh()
{
    beginResetModel();
    m_files = RecordingLayout::scan(folder());
    // By camera, then newest first: the sheet shows a camera's days one under another.
    std::stable_sort(m_files.begin(), m_files.end(), [this](const RecordedFile &a, const RecordedFile &b) {
        const QString ca = cameraName(a);
        const QString cb = cameraName(b);
        return ca != cb ? ca.localeAwareCompare(cb) < 0 : a.start > b.start;
    });
    endResetModel();
    // The list is new, so the search for missing pictures starts at the top. If a process is still
    // running, the call below returns at once and that process's end carries on with this new
    // list.
    m_nextThumbnail = 0;
    Q_EMIT changed();
    makeNextThumbnail();
}

int RecordingLibrary::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_files.size());
}

QString RecordingLibrary::lengthText(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    // Minutes wrap at 60 because hours are put in front separately: 3725000 ms is 3725 s, giving
    // "02:05" here and "1:02:05" in the end, while 65000 ms stays "01:05".
    const QString clock = QStringLiteral("%1:%2")
                              .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                              .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return seconds >= 3600 ? QString::number(seconds / 3600) + QLatin1Char(':') + clock : clock;
}

QVariant RecordingLibrary::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_files.size())
        return {};
    const RecordedFile &file = m_files.at(index.row());
    switch (role) {
    case PathRole:
        return file.path;
    case FileNameRole:
        return QFileInfo(file.path).fileName();
    case KindRole:
        return RecordedFile::kindName(file.kind);
    case CameraRole:
        return cameraName(file);
    case SectionRole:
        return cameraName(file) + QStringLiteral(" \u00b7 ") +
               file.start.toString(QStringLiteral("yyyy-MM-dd"));
    case StartRole:
        return file.start.toString(QStringLiteral("HH:mm:ss"));
    case LengthRole:
        return lengthText(file.lengthMs());
    case SizeRole:
        return RecordingKeeper::sizeText(file.size);
    case ThumbnailRole: {
        const QString thumb = thumbnailPath(file);
        // Empty until the picture exists; the dataChanged() sent when its process ends makes the
        // view ask again.
        return QFileInfo::exists(thumb) ? QUrl::fromLocalFile(thumb).toString() : QString();
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> RecordingLibrary::roleNames() const
{
    return {{PathRole, "path"},     {FileNameRole, "fileName"}, {KindRole, "kind"},
            {CameraRole, "camera"}, {SectionRole, "section"},   {StartRole, "start"},
            {LengthRole, "length"}, {SizeRole, "size"},         {ThumbnailRole, "thumbnail"}};
}

QVariantList RecordingLibrary::continuousCameras() const
{
    QVariantList list;
    QStringList seen;
    for (const RecordedFile &file : m_files) {
        // Duplicates are judged by folder, not by display name, since the folder is what
        // exportRange() matches on.
        if (file.kind != RecordedFile::Kind::Continuous || seen.contains(file.camera))
            continue;
        seen.append(file.camera);
        list.append(
            QVariantMap{{QStringLiteral("folder"), file.camera}, {QStringLiteral("name"), cameraName(file)}});
    }
    return list;
}

QString RecordingLibrary::thumbnailPath(const RecordedFile &file) const
{
    // Named after the file as it is: a file written on since gets a new picture.
    const QByteArray key = file.path.toUtf8() + '\n' + QByteArray::number(file.size);
    return m_thumbnails + QLatin1Char('/') +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex()) +
           QStringLiteral(".jpg");
}

void RecordingLibrary::makeNextThumbnail()
{
    if (m_thumbnailer)
        return; // the running one goes on with the next when it ends
    // Pictures kept from earlier runs are skipped, so only new or changed files cost a process.
    while (m_nextThumbnail < m_files.size() && QFileInfo::exists(thumbnailPath(m_files.at(m_nextThumbnail))))
        ++m_nextThumbnail;
    if (m_nextThumbnail >= m_files.size() || m_thumbnails.isEmpty() || !QDir().mkpath(m_thumbnails))
        return;
    // Moved on before the process runs: a file that yields no picture is then passed over until
    // the next refresh() instead of being tried again forever.
    const qsizetype row = m_nextThumbnail++;
    const RecordedFile file = m_files.at(row);
    auto *process = new QProcess(this);
    m_thumbnailer = process;
    ChildGuard::killWithApp(*process);
    const QString output = thumbnailPath(file);
    // One picture from the first second, small; a file with none leaves no picture.
    process->setProgram(FFmpegProgram::resolve());
    // A width of 160 with -2 keeps the proportions and rounds the height to an even number, so
    // 1920x1080 becomes 160x90.
    process->setArguments(FFmpegProgram::quietStart() +
                          QStringList{QStringLiteral("-i"), file.path, QStringLiteral("-frames:v"),
                                      QStringLiteral("1"), QStringLiteral("-vf"),
                                      QStringLiteral("scale=160:-2"), QStringLiteral("-y"), output});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // A file that ffmpeg hangs on must not stall the chain: after 15 seconds the process is
    // killed, which still emits finished(). The timer belongs to the process and goes with it.
    auto *limit = new QTimer(process);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, process, &QProcess::kill);
    limit->start(15000);
    const QString path = file.path;
    const auto done = [this, process, path] {
        process->deleteLater();
        // The row is looked up again by path, because a refresh() or remove() may have moved or
        // dropped the file while ffmpeg ran.
        for (qsizetype i = 0; i < m_files.size(); ++i) {
            if (m_files.at(i).path == path)
                Q_EMIT dataChanged(index(int(i)), index(int(i)), {ThumbnailRole});
        }
        // Left to the event loop so that deleteLater() can clear m_thumbnailer first; called
        // directly, makeNextThumbnail() would still see the old process and return, ending the
        // chain.
        QTimer::singleShot(0, this, &RecordingLibrary::makeNextThumbnail);
    };
    connect(process, &QProcess::finished, this, done);
    connect(process, &QProcess::errorOccurred, this, [process, done](QProcess::ProcessError error) {
        // A process that never started emits no finished(), so the chain is continued here. Other
        // errors are left to finished(), or done() could run twice.
        if (error == QProcess::FailedToStart)
            done();
        (void)process;
    });
    process->start();
}

bool RecordingLibrary::play(int row)
{
    if (row < 0 || row >= m_files.size() || !m_launcher)
        return false;
    return m_launcher->openExternal(QUrl::fromLocalFile(m_files.at(row).path));
}

bool RecordingLibrary::showInFolder(int row)
{
    if (row < 0 || row >= m_files.size() || !m_launcher)
        return false;
    return m_launcher->openExternal(QUrl::fromLocalFile(QFileInfo(m_files.at(row).path).absolutePath()));
}

bool RecordingLibrary::remove(int row)
{
    if (row < 0 || row >= m_files.size())
        return false;
    // The file goes first; if that fails, the row stays, so the list still matches the disk.
    if (!RecordingLayout::removeInside(folder(), m_files.at(row).path))
        return false;
    beginRemoveRows({}, row, row);
    m_files.removeAt(row);
    endRemoveRows();
    Q_EMIT changed();
    return true;
}

QDateTime RecordingLibrary::parseTime(const QString &text)
{
    const QString trimmed = text.trimmed();
    for (const QString &format :
         {QStringLiteral("yyyy-MM-ddTHH:mm:ss"), QStringLiteral("yyyy-MM-dd HH:mm:ss"),
          QStringLiteral("yyyy-MM-ddTHH:mm"), QStringLiteral("yyyy-MM-dd HH:mm"),
          QStringLiteral("yyyy-MM-ddTHH-mm-ss")}) {
        // The whole text has to fit a format, and the first fit wins: "2025-03-04 09:05" fails the
        // three before it and matches the fourth, with seconds at zero. Text that fits none gives
        // an invalid time, which exportRange() reports.
        const QDateTime at = QDateTime::fromString(trimmed, format);
        if (at.isValid())
            return at;
    }
    return {};
}

void RecordingLibrary::exportRange(const QString &cameraFolder, const QString &from, const QString &to)
{
    const QDateTime start = parseTime(from);
    const QDateTime end = parseTime(to);
    if (!start.isValid() || !end.isValid()) {
        Q_EMIT exported({}, QStringLiteral("Write the times as 2025-03-04 09:05:07"));
        return;
    }
    if (m_exporting) {
        Q_EMIT exported({}, QStringLiteral("An export is already running"));
        return;
    }
    runExport(cameraFolder, start, end);
}

QCoro::Task<> RecordingLibrary::runExport(QString cameraFolder, QDateTime from, QDateTime to)
{
    // The segments are copied before the coroutine suspends, so a refresh() during the export
    // cannot change what is written. With no match, the name stays the folder name.
    QList<RecordedFile> segments;
    QString name = cameraFolder;
    for (const RecordedFile &file : std::as_const(m_files)) {
        if (file.kind == RecordedFile::Kind::Continuous && file.camera == cameraFolder) {
            segments.append(file);
            name = cameraName(file);
        }
    }
    // Set before the await, so that a second exportRange() in the meantime is refused.
    m_exporting = true;
    Q_EMIT exportingChanged();
    const QString output = folder() + QStringLiteral("/exports/") + SegmentExport::fileName(name, from, to);
    QPointer<RecordingLibrary> self(this);
    const SegmentExport::Result result = co_await SegmentExport::write(segments, from, to, output);
    // The library may have been deleted during the export; no member may be touched then.
    if (!self)
        co_return;
    m_exporting = false;
    Q_EMIT exportingChanged();
    Q_EMIT exported(result.path, result.error);
}

} // namespace camloom
