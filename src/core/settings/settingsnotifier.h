#pragma once

#include "appsettings.h"
#include "store/boxresult.h"

#include <QObject>

#include <qcoro/qcorotask.h>

namespace camloom {

class StorageService;

// Controller of the application settings. Publishes first and writes after, so the About tab's switch
// follows at once; a change of autoUpdate or renderer takes effect at the next start.
class SettingsNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(camloom::AppSettings state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool autoUpdate READ autoUpdate NOTIFY stateChanged)
    Q_PROPERTY(QString renderer READ renderer NOTIFY stateChanged)

public:
    explicit SettingsNotifier(StorageService *storage, QObject *parent = nullptr);

    const AppSettings &state() const { return m_state; }
    bool autoUpdate() const { return m_state.autoUpdate; }
    QString renderer() const { return m_state.renderer; }

    // Reads the four keys of the "settings" box; a missing key (or one of another type) takes its default.
    Q_INVOKABLE void loadFromStorage();
    // For views: publishes and starts the write without waiting.
    Q_INVOKABLE void setAutoUpdate(bool on);
    // A failed write is not undone: the new value holds for the rest of the run.
    QCoro::Task<BoxResult> setAutoUpdateAsync(bool on);
    // "auto", "gpu" or "software"; any other name changes nothing.
    Q_INVOKABLE void setRenderer(const QString &name);
    QCoro::Task<BoxResult> setRendererAsync(QString name);

Q_SIGNALS:
    void stateChanged();

private:
    void setState(const AppSettings &state);

    StorageService *m_storage;
    AppSettings m_state;
};

} // namespace camloom
