/*
 * Turns ffmpeg's error lines and failed folder access into sentences for the user, without keeping
 * any state. plainWords() tests its line against known phrases from top to bottom, and the first
 * match decides. writeProblem() builds on folderProblem(): it tries a real write only once the
 * folder is known to exist. For these two folder checks an empty string means that no problem was
 * found.
 */
#include "captureproblem.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace camloom::CaptureProblem {

QString ffmpegInstallHint()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("Install it with Homebrew:\nbrew install ffmpeg");
#elif defined(Q_OS_WIN)
    return QStringLiteral("Download it from ffmpeg.org and add the folder that holds ffmpeg.exe to PATH.");
#else
    return QStringLiteral("Install the ffmpeg package with your package manager, for example:\n"
                          "sudo apt install ffmpeg");
#endif
}

QString ffmpegMissing()
{
    return QStringLiteral("FFmpeg is not installed or cannot be run. ") + ffmpegInstallHint();
}

QString plainWords(const QString &ffmpegLine)
{
    const QString line = ffmpegLine.trimmed();
    const auto has = [&line](const char *text) {
        return line.contains(QLatin1String(text), Qt::CaseInsensitive);
    };
    if (line.isEmpty())
        return QStringLiteral("The camera could not be started");
    // QProcess's own words when the program itself cannot be run (not found on PATH, not executable).
    if (has("failed to start") || has("execvp") || has("execve") || has("program not found"))
        return ffmpegMissing();
    if (has("Device or resource busy"))
        return QStringLiteral("The camera is in use by another program");
    if (has("Permission denied") || has("Operation not permitted") || has("not authorized"))
        return QStringLiteral("Permission to use the camera was denied");
    // Has to stay below the program checks: "execvp: No such file or directory" contains this text
    // too, but there it is ffmpeg that is missing, not the camera.
    if (has("No such file or directory") || has("No such device"))
        return QStringLiteral("The camera is not connected");
    if (has("Input/output error"))
        return QStringLiteral("The camera stopped responding");
    return line;
}

QString writeProblem(const QString &folder)
{
    if (const QString missing = folderProblem(folder); !missing.isEmpty())
        return missing;
    // QTemporaryFile replaces the XXXXXX with a free name and deletes the file when probe goes out
    // of scope, so the check leaves nothing behind.
    QTemporaryFile probe(folder + QStringLiteral("/.camloom-write-check-XXXXXX"));
    if (probe.open())
        return {};
    return QStringLiteral("cannot write to the folder ") + folder + QStringLiteral(" (") +
           probe.errorString() + QLatin1Char(')');
}

QString folderProblem(const QString &folder)
{
    QFileInfo info(folder);
    if (info.isDir())
        return {};
    // The nearest part of the path that exists says what is in the way.
    QString path = QDir::cleanPath(info.absoluteFilePath());
    // Climbs one parent at a time: for /media/usb/cams with only /media present it looks at cams,
    // usb and then media, and names /media if that is not writable.
    while (!path.isEmpty()) {
        const QFileInfo part(path);
        if (part.exists()) {
            if (!part.isDir())
                return path + QStringLiteral(" is a file, not a folder");
            if (!part.isWritable())
                return QStringLiteral("no permission to create folders in ") + path;
            break;
        }
        // The root is its own parent, which ends the climb.
        const QString parent = part.path();
        if (parent == path)
            break;
        path = parent;
    }
    return QStringLiteral("the folder ") + folder + QStringLiteral(" cannot be created");
}

} // namespace camloom::CaptureProblem
