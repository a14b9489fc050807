#pragma once

#include "settings/settingkeys.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace camloom {

struct LastUpdateCheck;
class UpdatePresenter;

// One check for a newer version at the update server. Made afresh for every check; what lasts between
// checks (the time of the last one) lives in the LastUpdateCheck it is given.
//
// The answer is untrusted: at most MaxBodyBytes are read, anything but a JSON object is no answer, and the
// offered texts stay plain texts.
class UpdateService : public QObject
{
    Q_OBJECT

public:
    static inline const QString CurrentVersion = QStringLiteral(CAMLOOM_VERSION);
    static constexpr std::chrono::milliseconds DefaultTimeout{10000};
    static constexpr qint64 MaxBodyBytes = 1024 * 1024;
    // The setting in the "settings" box that holds the server's scheme and host (named in the key table).
    static inline const QString ServerUrlKey = SettingKeys::updateServerUrl.name;

    enum class PromptOutcome {
        DialogShown,
        NotShown,  // no newer version, or the view that asked is gone
        BadAnswer, // a newer version whose texts are not all JSON strings: no dialog may be shown
        Failed,    // no answer: lastError() says why
    };

    // An empty or non-HTTP(S) base address makes no request: every check then ends without an answer.
    UpdateService(QNetworkAccessManager *network, LastUpdateCheck *lastCheck, UpdatePresenter *presenter,
                  const QString &baseUrl, const QString &currentVersion = CurrentVersion,
                  std::chrono::milliseconds timeout = DefaultTimeout, QObject *parent = nullptr);

    QString currentVersion() const { return m_currentVersion; }
    // Base address + "/wp-json/brasswick/v1/updates/camloom?current_version=<v>&platform=<p>", the
    // values as they stand. Empty when the base address is not usable.
    QUrl requestUrl() const;

    // The answer object, or nothing when the request failed in any way (lastError() then says why).
    QCoro::Task<std::optional<QJsonObject>> checkForUpdate();
    // Why the last request brought no answer, in a few words for the user; empty after an answer.
    QString lastError() const { return m_lastError; }
    // At most once a day per run; shows the snack bar only for a newer version and while `context` lives.
    QCoro::Task<> checkOnStartup(QPointer<QObject> context);
    // Opens the update dialog for a newer version while `context` lives; never waits for the dialog.
    QCoro::Task<PromptOutcome> checkAndPrompt(QPointer<QObject> context);

    // "macos", "linux" or "windows": the system this build runs on.
    static QString platformName();
    // Whether a check against this base address can ask anything at all.
    static bool isUsableBase(const QString &baseUrl);

private:
    QNetworkAccessManager *m_network;
    LastUpdateCheck *m_lastCheck;
    UpdatePresenter *m_presenter;
    QString m_baseUrl;
    QString m_currentVersion;
    std::chrono::milliseconds m_timeout;
    QString m_lastError;
};

} // namespace camloom
