/*
 * Stateless helpers that turn a duration into text, reach the clipboard and press buttons by
 * sending them key events. Missing input or a missing clipboard gives a default result or no
 * action.
 */
#include "viewhelpers.h"

#include "camera/captureproblem.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>

namespace camloom {

QString ViewHelpers::formatDuration(const QVariant &seconds)
{
    if (!seconds.isValid() || seconds.isNull())
        return QStringLiteral("00:00");
    // Negative durations count as zero. 3725 seconds gives h 1, m 62 % 60 = 2 and s 5, so
    // "1:02:05".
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

bool ViewHelpers::isButton(const QObject *item)
{
    // Checks the class name through the meta-object, so no button header is needed, and subclasses
    // match too.
    return item && item->inherits("QQuickAbstractButton");
}

bool ViewHelpers::activate(QObject *item)
{
    auto *button = qobject_cast<QQuickItem *>(item);
    // A failed cast leaves a null button, which isButton() rejects before the other checks
    // dereference it.
    if (!isButton(button) || !button->isEnabled() || !button->isVisible())
        return false;
    // Qt 6.4's buttons have no click(); Space is the press every button understands.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // sendEvent() delivers before it returns, so events on the stack are enough; the release must
    // follow the press to complete the click.
    QCoreApplication::sendEvent(button, &press);
    QCoreApplication::sendEvent(button, &release);
    return true;
}

QString ViewHelpers::ffmpegInstallHint()
{
    return CaptureProblem::ffmpegInstallHint();
}

} // namespace camloom
