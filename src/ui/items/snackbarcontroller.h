#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQmlEngine;
class QJSEngine;

namespace camloom {

// The one queue of transient messages at the bottom of the window. Views and C++ alike ask for a message;
// the SnackBarHost in the root view shows them one at a time.
class SnackBarController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static SnackBarController *instance();
    static SnackBarController *create(QQmlEngine *, QJSEngine *);

    // persistent: stays after its time until the user acts on it or dismisses it.
    Q_INVOKABLE void show(const QString &text, int durationMs = 2000, const QString &actionText = {},
                          bool persistent = false);
    // A message whose action runs a C++ callback.
    void showWithAction(const QString &text, int durationMs, const QString &actionText, bool persistent,
                        std::function<void()> action);

    // Called by the host when the user presses a message's action.
    Q_INVOKABLE void triggerAction(int token);

Q_SIGNALS:
    void requested(const QString &text, int durationMs, const QString &actionText, bool persistent,
                   int token);

private:
    explicit SnackBarController(QObject *parent = nullptr);

    int m_nextToken = 1;
    int m_actionToken = 0;
    std::function<void()> m_action;
};

} // namespace camloom
