#include "viewhelpers.h"

#include <QClipboard>
#include <QGuiApplication>

namespace camloom {

QString ViewHelpers::formatDuration(const QVariant &seconds)
{
    if (!seconds.isValid() || seconds.isNull())
        return QStringLiteral("00:00");
    const qint64 total = qMax<qint64>(0, seconds.toLongLong());
    const qint64 h = total / 3600;
    const qint64 m = (total / 60) % 60;
    const qint64 s = total % 60;
    const QString ms =
        QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return h < 1 ? ms : QString::number(h) + QLatin1Char(':') + ms;
}

void ViewHelpers::copyToClipboard(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

QString ViewHelpers::clipboardText()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text() : QString();
}

QString ViewHelpers::ffmpegInstallHint()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("Install it with Homebrew: brew install ffmpeg");
#elif defined(Q_OS_WIN)
    return QStringLiteral("Download it from ffmpeg.org and add the folder that holds ffmpeg.exe to PATH.");
#else
    return QStringLiteral("Install the ffmpeg package with your package manager, for example: "
                          "sudo apt install ffmpeg");
#endif
}

} // namespace camloom
