/*
 * Runs the manual update checks and puts what any check finds in front of the user.
 * checkManually() makes a service, waits for it and turns its outcome into a snack bar and a
 * status text; for a newer version the service calls back into showUpdateDialog(), which adds a
 * row to the dialog model. Downloads from a dialog or a snack bar both go through openDownload(),
 * so both pass the same address test. The services made here share m_lastCheck.
 */
#include "updateprompter.h"

namespace camloom {

UpdatePrompter::UpdatePrompter(QNetworkAccessManager *network, ServerUrlSource serverUrl, UrlOpener openUrl,
                               std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent), m_network(network), m_serverUrl(std::move(serverUrl)), m_openUrl(std::move(openUrl)),
      m_timeout(timeout)
{
}

UpdateService *UpdatePrompter::createService()
{
    // An unset source gives an empty base, with which the service makes no request and its check
    // fails.
    const QString base = m_serverUrl ? m_serverUrl() : QString();
    return new UpdateService(m_network, &m_lastCheck, this, base, UpdateService::CurrentVersion, m_timeout,
                             this);
}

bool UpdatePrompter::isConfigured() const
{
    return m_serverUrl && UpdateService::isUsableBase(m_serverUrl());
}

void UpdatePrompter::setStatus(const QString &status, bool failed)
{
    // Both fields are set before the signal, so a handler that reads status and failed sees a
    // matching pair.
    m_status = status;
    m_failed = failed;
    Q_EMIT statusChanged();
}

QCoro::Task<UpdateService::PromptOutcome> UpdatePrompter::checkManually(QPointer<QObject> context)
{
    // This object may be destroyed during the wait, so after it no member is touched until self is
    // tested.
    QPointer<UpdatePrompter> self(this);
    QPointer<UpdateService> service(createService());
    // A count rather than a flag: when the first of two overlapping checks ends, 1 is left and
    // isChecking() stays true.
    ++m_running;
    setStatus(CheckingText);
    const UpdateService::PromptOutcome outcome = co_await service->checkAndPrompt(context);
    if (!self)
        co_return outcome;
    --m_running;
    const QString why = service ? service->lastError() : QString();
    service->deleteLater();
    // A failed check is said as one: "No updates available." would claim an answer that never came.
    QString message;
    bool failed = false;
    std::chrono::milliseconds duration = NoUpdateSnackBarTime;
    switch (outcome) {
    case UpdateService::PromptOutcome::Failed:
        message = FailureText + QStringLiteral(": ") + why;
        failed = true;
        duration = FailureSnackBarTime;
        break;
    case UpdateService::PromptOutcome::BadAnswer:
        message = FailureText + QStringLiteral(": the update server's answer could not be read");
        failed = true;
        duration = FailureSnackBarTime;
        break;
    case UpdateService::PromptOutcome::NotShown:
        message = NoUpdateText;
        break;
    // The dialog speaks for itself: the message stays empty, which skips the snack bar and blanks
    // the status.
    case UpdateService::PromptOutcome::DialogShown:
        break;
    }
    // Once the asking view is gone, an empty message drops the snack bar and also keeps the failed
    // flag off below.
    if (!context)
        message.clear();
    if (!message.isEmpty() && m_snackBars)
        m_snackBars({.text = message, .duration = duration});
    // While another check runs, it is still checking.
    if (m_running > 0)
        setStatus(CheckingText);
    else
        setStatus(message, failed && !message.isEmpty());
    co_return outcome;
}

void UpdatePrompter::checkNow(QObject *context)
{
    // The outcome can be dropped here because checkManually() has already shown it.
    QCoro::connect(checkManually(QPointer<QObject>(context)), this, [](UpdateService::PromptOutcome) {});
}

void UpdatePrompter::closeDialog(int dialogId)
{
    m_dialogs.close(dialogId);
}

void UpdatePrompter::downloadFromDialog(int dialogId)
{
    // A second press for the same dialog finds its id gone and opens nothing.
    if (const std::optional<UpdateInfo> info = m_dialogs.close(dialogId))
        openDownload(info->downloadUrl);
}

void UpdatePrompter::openDownload(const QString &address)
{
    if (const std::optional<QUrl> url = downloadUrl(address); url && m_openUrl)
        m_openUrl(*url);
}

std::optional<QUrl> UpdatePrompter::downloadUrl(const QString &address)
{
    if (address.isEmpty())
        return std::nullopt;
    // StrictMode rejects a malformed address, where the default TolerantMode would try to repair
    // it.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The answer comes from the network: a javascript:, file: or custom-scheme address would have the
    // system run or open something local rather than show a download page.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return std::nullopt;
    return url;
}

void UpdatePrompter::showUpdateSnackBar(const UpdateInfo &info)
{
    if (!m_snackBars)
        return;
    // The action may be pressed after this object is gone, so it holds a guarded pointer and its
    // own copy of the address.
    QPointer<UpdatePrompter> self(this);
    const QString address = info.downloadUrl;
    m_snackBars({.text = QStringLiteral("Update available: v") + info.latestVersion,
                 .duration = StartupSnackBarTime,
                 .actionText = QStringLiteral("Download"),
                 .persistent = true,
                 .action = [self, address] {
                     if (self)
                         self->openDownload(address);
                 }});
}

void UpdatePrompter::showUpdateDialog(const UpdateInfo &info)
{
    m_dialogs.open(info);
}

} // namespace camloom
