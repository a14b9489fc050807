/*
 * Hands message requests to whoever listens to the signal, numbering each with a token, and keeps
 * one C++ callback for the latest message that has one. A pressed action comes back with its
 * token, which must match the kept one.
 */
#include "snackbarcontroller.h"

#include <QJSEngine>

namespace camloom {

SnackBarController::SnackBarController(QObject *parent) : QObject(parent) {}

SnackBarController *SnackBarController::instance()
{
    static SnackBarController *controller = new SnackBarController;
    return controller;
}

SnackBarController *SnackBarController::create(QQmlEngine *, QJSEngine *)
{
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

void SnackBarController::show(const QString &text, int durationMs, const QString &actionText, bool persistent)
{
    Q_EMIT requested(text, durationMs, actionText, persistent, m_nextToken++);
}

void SnackBarController::showWithAction(const QString &text, int durationMs, const QString &actionText,
                                        bool persistent, std::function<void()> action)
{
    // Taken before show(), which uses this same number and then advances it.
    m_actionToken = m_nextToken;
    m_action = std::move(action);
    show(text, durationMs, actionText, persistent);
}

void SnackBarController::triggerAction(int token)
{
    if (token == m_actionToken && m_action) {
        // Emptied before the call, so a second press does nothing and the callback may register a
        // new action.
        auto action = std::exchange(m_action, {});
        action();
    }
}

} // namespace camloom
