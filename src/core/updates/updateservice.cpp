/*
 * Asks the update server over HTTP for a newer version and hands a find to the presenter.
 * checkForUpdate() does the exchange: it builds the URL, limits time and size, decodes and parses
 * the body, and gives back a JSON object or sets m_lastError. checkOnStartup() and
 * checkAndPrompt() both await it and let UpdateInfo::read() judge the answer; the first is skipped
 * after a recent check and ends silently without a find, the second ignores recency and reports an
 * outcome. The service can be destroyed during a wait, so each tests a guarded pointer before
 * using members again.
 */
#include "updateservice.h"

#include "lastupdatecheck.h"
#include "updateinfo.h"
#include "updatepresenter.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace camloom {

namespace {

const QString UpdatesPath = QStringLiteral("/wp-json/brasswick/v1/updates");
const QString ProductSlug = QStringLiteral("camloom");

bool isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// Text by the charset the content type names; without one JSON is UTF-8 and anything else Latin-1, as
// HTTP clients commonly read it.
QString decodeBody(const QByteArray &body, const QByteArray &contentType)
{
    QByteArray charset;
    bool json = false;
    // For text/html; charset="utf-8" the first part leaves json false and the second yields utf-8
    // once its quotes are stripped.
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray part = parts.at(i).trimmed();
        if (i == 0) {
            json = part.toLower() == "application/json";
            continue;
        }
        const qsizetype equals = part.indexOf('=');
        if (equals > 0 && part.left(equals).trimmed().toLower() == "charset") {
            charset = part.mid(equals + 1).trimmed();
            // The size test keeps a lone quote, which both starts and ends with one, from counting
            // as a quoted pair.
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
        }
    }
    if (!charset.isEmpty()) {
        // A charset name the decoder does not know leaves it invalid, and the defaults below
        // apply.
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    return json ? QString::fromUtf8(body) : QString::fromLatin1(body);
}

// A failed request in words a user can take in: the common network failures get a sentence, anything
// else Qt's own description.
QString requestProblem(QNetworkReply *reply, bool timedOut, bool tooLarge, std::chrono::milliseconds timeout)
{
    // The two flags come first because abort() leaves the reply with a mere "canceled" error that
    // hides which limit was hit. The default 10000 ms reads as "10 s", 2500 ms as "2.5 s".
    if (timedOut)
        return QStringLiteral("the update server did not answer within %1 s").arg(timeout.count() / 1000.0);
    if (tooLarge)
        return QStringLiteral("the update server's answer was too large");
    // Looked at before the error code, since a status such as 404 sets a network error too and the
    // number says more. When no HTTP answer came, the attribute is invalid and the switch decides.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() != 200)
        return QStringLiteral("the update server answered with status %1").arg(status.toInt());
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("the update server refused the connection");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("the update server could not be found (is the computer online?)");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("the connection to the update server timed out");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("the update server closed the connection");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("no secure connection to the update server could be made");
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return QStringLiteral("the computer is not connected to a network");
    default:
        return reply->errorString();
    }
}

// The coroutine can resume from one of the reply's own signals, where deleting the reply directly
// is not allowed; deleteLater() leaves that to the event loop.
struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

} // namespace

UpdateService::UpdateService(QNetworkAccessManager *network, LastUpdateCheck *lastCheck,
                             UpdatePresenter *presenter, const QString &baseUrl,
                             const QString &currentVersion, std::chrono::milliseconds timeout,
                             QObject *parent)
    : QObject(parent), m_network(network), m_lastCheck(lastCheck), m_presenter(presenter),
      m_baseUrl(baseUrl.trimmed()), m_currentVersion(currentVersion), m_timeout(timeout)
{
}

namespace {

// An empty QUrl stands for an unusable base; isUsableBase() and checkForUpdate() both test for it.
QUrl buildRequestUrl(const QString &baseUrl, const QString &version)
{
    if (baseUrl.isEmpty())
        return {};
    const QUrl url(baseUrl + UpdatesPath + QLatin1Char('/') + ProductSlug +
                   QStringLiteral("?current_version=") + version + QStringLiteral("&platform=") +
                   UpdateService::platformName());
    // Anything but a web address (a file: base, say) would read local data as the answer.
    return isWebUrl(url) ? url : QUrl();
}

} // namespace

bool UpdateService::isUsableBase(const QString &baseUrl)
{
    // Trims as the constructor does and uses the same builder, so this test and a real check judge
    // a base alike.
    return !buildRequestUrl(baseUrl.trimmed(), CurrentVersion).isEmpty();
}

QUrl UpdateService::requestUrl() const
{
    return buildRequestUrl(m_baseUrl, m_currentVersion);
}

QCoro::Task<std::optional<QJsonObject>> UpdateService::checkForUpdate()
{
    const QUrl url = requestUrl();
    // Cleared first, so a reason left by an earlier request cannot pass for this one's.
    m_lastError.clear();
    if (url.isEmpty()) {
        m_lastError = QStringLiteral("update checks are not set up in this build");
        co_return std::nullopt;
    }

    QPointer<UpdateService> self(this);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(m_network->get(QNetworkRequest(url)));
    // For the handlers and the wait; reply keeps ownership, so every way out of the coroutine
    // releases the reply.
    QNetworkReply *raw = reply.get();
    // The whole exchange gets the time-out, not just each silence: a server dribbling bytes is cut too.
    QTimer deadline;
    deadline.setSingleShot(true);
    // Shared with the handlers, which may outlive this frame when the service goes first.
    auto timedOut = std::make_shared<bool>(false);
    auto tooLarge = std::make_shared<bool>(false);
    // With raw as the context object, Qt drops the connection when the reply is destroyed, so the
    // handler cannot touch a dead reply.
    QObject::connect(&deadline, &QTimer::timeout, raw, [raw, timedOut] {
        *timedOut = true;
        raw->abort();
    });
    deadline.start(m_timeout);
    // total is -1 when the server announces no length, so the bytes received are tested as well;
    // an announced length over the limit ends the transfer early.
    const auto checkSize = [raw, tooLarge](qint64 received, qint64 total) {
        if (received > MaxBodyBytes || total > MaxBodyBytes) {
            *tooLarge = true;
            raw->abort();
        }
    };
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, checkSize);

    // abort() finishes the reply too, so hitting either limit resumes the coroutine here.
    co_await raw;
    if (!self)
        co_return std::nullopt;
    deadline.stop();
    // Any status but 200 counts as a failure, even one Qt reports without an error, such as 204. A
    // missing status reads as 0 and fails as well.
    if (raw->error() != QNetworkReply::NoError ||
        raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
        m_lastError = requestProblem(raw, *timedOut, *tooLarge, m_timeout);
        co_return std::nullopt;
    }
    // Reads one byte past the limit to tell the cases apart: a body of exactly 1048576 bytes
    // passes, a longer one shows up as 1048577.
    const QByteArray body = raw->read(MaxBodyBytes + 1);
    if (body.size() > MaxBodyBytes) {
        m_lastError = QStringLiteral("the update server's answer was too large");
        co_return std::nullopt;
    }
    const QString text = decodeBody(body, raw->header(QNetworkRequest::ContentTypeHeader).toByteArray());
    QJsonParseError error;
    // fromJson() expects UTF-8, so the decoded text is encoded again whatever charset the server
    // used.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        m_lastError = QStringLiteral("the update server's answer could not be read");
        co_return std::nullopt;
    }
    co_return document.object();
}

QCoro::Task<> UpdateService::checkOnStartup(QPointer<QObject> context)
{
    const QDateTime now = QDateTime::currentDateTime();
    // A manual check counts here as well, since checkAndPrompt() writes the same time.
    if (m_lastCheck->isRecent(now))
        co_return;
    // Marked before asking, so a second start-up check during this one stays away.
    m_lastCheck->time = now;

    QPointer<UpdateService> self(this);
    const std::optional<QJsonObject> answer = co_await checkForUpdate();
    if (!self || !answer)
        co_return;
    UpdateInfo info;
    // A malformed offer ends here just like no update, without a message.
    if (UpdateInfo::read(*answer, m_currentVersion, info) != UpdateInfo::Verdict::Update)
        co_return;
    if (!context)
        co_return;
    m_presenter->showUpdateSnackBar(info);
}

QCoro::Task<UpdateService::PromptOutcome> UpdateService::checkAndPrompt(QPointer<QObject> context)
{
    QPointer<UpdateService> self(this);
    const std::optional<QJsonObject> answer = co_await checkForUpdate();
    if (!self)
        co_return PromptOutcome::NotShown;
    // Set even when the request failed, so a start-up check in the next 24 hours is skipped all
    // the same.
    m_lastCheck->time = QDateTime::currentDateTime();
    if (!answer)
        co_return PromptOutcome::Failed;
    UpdateInfo info;
    const UpdateInfo::Verdict verdict = UpdateInfo::read(*answer, m_currentVersion, info);
    // A vanished view is handled before the malformed case, so BadAnswer is returned only while
    // the asking view exists.
    if (verdict == UpdateInfo::Verdict::NoUpdate || !context)
        co_return PromptOutcome::NotShown;
    if (verdict == UpdateInfo::Verdict::Malformed)
        co_return PromptOutcome::BadAnswer;
    m_presenter->showUpdateDialog(info);
    co_return PromptOutcome::DialogShown;
}

QString UpdateService::platformName()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_WIN)
    return QStringLiteral("windows");
#else
    // Also the result on any system that is neither macOS nor Windows.
    return QStringLiteral("linux");
#endif
}

} // namespace camloom
