#pragma once

#include "lastupdatecheck.h"
#include "updatedialogmodel.h"
#include "updatepresenter.h"
#include "updateservice.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace camloom {

// The update check as the interface meets it: makes a fresh UpdateService for each check, keeps the
// run's last-check time, shows the start-up snack bar and the update dialogs, and opens a download
// address, but only a web one, in the system's browser.
class UpdatePrompter : public QObject, public UpdatePresenter
{
    Q_OBJECT
    Q_PROPERTY(camloom::UpdateDialogModel *dialogs READ dialogs CONSTANT)
    // An update server is set up: without one no check can ask anything.
    Q_PROPERTY(bool configured READ isConfigured NOTIFY statusChanged)
    // A manual check is waiting for its answer.
    Q_PROPERTY(bool checking READ isChecking NOTIFY statusChanged)
    // What the last manual check came to, for the About tab: "Checking...", "No updates available.",
    // "Could not check for updates: <why>", or empty (nothing yet, or the dialog opened).
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    // The status says the last check failed.
    Q_PROPERTY(bool failed READ hasFailed NOTIFY statusChanged)

public:
    using UrlOpener = std::function<void(const QUrl &)>;
    using ServerUrlSource = std::function<QString()>;

    // A message for the window's snack bar; the App wires these to its snack bar host.
    struct SnackBar
    {
        QString text = {};
        std::chrono::milliseconds duration{0};
        QString actionText = {};
        // Stays after its time until the action is pressed or the user dismisses it.
        bool persistent = false;
        std::function<void()> action = {};
    };
    using SnackBarSink = std::function<void(const SnackBar &)>;

    static constexpr std::chrono::milliseconds StartupSnackBarTime{8000};
    static constexpr std::chrono::milliseconds NoUpdateSnackBarTime{2000};
    static constexpr std::chrono::milliseconds FailureSnackBarTime{8000};
    static inline const QString NoUpdateText = QStringLiteral("No updates available.");
    static inline const QString CheckingText = QStringLiteral("Checking...");
    static inline const QString FailureText = QStringLiteral("Could not check for updates");

    UpdatePrompter(QNetworkAccessManager *network, ServerUrlSource serverUrl, UrlOpener openUrl,
                   std::chrono::milliseconds timeout = UpdateService::DefaultTimeout,
                   QObject *parent = nullptr);

    void setSnackBarSink(SnackBarSink sink) { m_snackBars = std::move(sink); }
    void setUrlOpener(UrlOpener openUrl) { m_openUrl = std::move(openUrl); }

    // A service for one check, with the server address as it is stored now. It is this object's child;
    // the caller deletes it when the check is over.
    UpdateService *createService();

    // The About tab's check: the update dialog for a newer version; otherwise, while `context` (the tab)
    // still exists, "No updates available." for 2 seconds, or for a check that got no usable answer
    // "Could not check for updates: <why>" for 8 seconds.
    QCoro::Task<UpdateService::PromptOutcome> checkManually(QPointer<QObject> context);
    Q_INVOKABLE void checkNow(QObject *context);

    UpdateDialogModel *dialogs() { return &m_dialogs; }
    Q_INVOKABLE void closeDialog(int dialogId);
    // The dialog's "Download": closes it, then opens its address.
    Q_INVOKABLE void downloadFromDialog(int dialogId);

    // Opens the address when it is an http or https URL; anything else opens nothing.
    void openDownload(const QString &address);
    static std::optional<QUrl> downloadUrl(const QString &address);

    LastUpdateCheck &lastCheck() { return m_lastCheck; }

    bool isConfigured() const;
    bool isChecking() const { return m_running > 0; }
    QString status() const { return m_status; }
    bool hasFailed() const { return m_failed; }

    void showUpdateSnackBar(const UpdateInfo &info) override;
    void showUpdateDialog(const UpdateInfo &info) override;

Q_SIGNALS:
    void statusChanged();

private:
    void setStatus(const QString &status, bool failed = false);

    QNetworkAccessManager *m_network;
    ServerUrlSource m_serverUrl;
    UrlOpener m_openUrl;
    SnackBarSink m_snackBars;
    std::chrono::milliseconds m_timeout;
    LastUpdateCheck m_lastCheck;
    UpdateDialogModel m_dialogs;
    int m_running = 0;
    QString m_status;
    bool m_failed = false;
};

} // namespace camloom
