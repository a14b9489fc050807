/*
 * Reads pictures from one HTTP reply: start() sends the request, the headers of a good answer
 * choose a multipart parser or a plain splitter, and the data goes through that one into a short
 * queue that takeFrames() empties. One single-shot timer bounds both the connecting and the later
 * gaps in the data. A timeout, fail(), terminate() and the server's own closing all end in
 * onFinished(), which settles the failure text, lets go of the reply and queues exited().
 */
#include "httpmjpegworker.h"

#include "ffmpeg/firstsignal.h"
#include "networkfailure.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace camloom {

namespace {

// Frames not yet taken: a reader that falls behind loses the oldest, never the newest.
constexpr qsizetype MaxQueuedFrames = 8;

// A missing port counts as the scheme's default, so under http a URL without a port equals one
// that names port 80. The scheme has to match as well: a redirect from http to https on the same
// host is refused.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace

HttpMjpegWorker::HttpMjpegWorker(NetworkAddress address, QNetworkAccessManager *network, QObject *parent,
                                 std::chrono::milliseconds readTimeout)
    : CaptureWorker(parent), m_address(std::move(address)), m_network(network)
{
    m_idle.setSingleShot(true);
    m_idle.setInterval(readTimeout);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        // Set before abort(), which runs onFinished() at once; there the flag tells a timeout from
        // other aborts.
        m_timedOut = true;
        if (m_reply)
            m_reply->abort();
    });
}

HttpMjpegWorker::~HttpMjpegWorker()
{
    if (m_reply) {
        // Cut off first: abort() emits finished() at once, and onFinished() must not run on an
        // object that is being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void HttpMjpegWorker::start()
{
    if (!m_network) {
        // m_running stays false on this path, and no exited() follows.
        Q_EMIT failedToStart(QStringLiteral("no network access"));
        return;
    }
    // The credentials are handed over only when the server asks (basic or digest), never in the address
    // the request names.
    QUrl url = m_address.url();
    url.setUserInfo(QString());
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "multipart/x-mixed-replace, image/jpeg, */*;q=0.1");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // A redirect is followed only to where the credentials were given for; Qt would follow it anywhere
    // and answer the new host's question for a password with this camera's.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    m_reply = m_network->get(request);
    m_reply->setReadBufferSize(ReadBufferBytes);
    m_running = true;
    // Under this policy Qt holds a redirect until redirectAllowed() is emitted, so the target is
    // judged here. It may be relative and is resolved against the reply's current URL first.
    connect(m_reply, &QNetworkReply::redirected, this, [this](const QUrl &target) {
        if (!m_reply)
            return;
        const QUrl resolved = m_reply->url().resolved(target);
        if (sameOrigin(resolved, m_address.url())) {
            Q_EMIT m_reply->redirectAllowed();
            return;
        }
        fail(QStringLiteral("The camera redirected to another address: ") +
             NetworkAddress::redact(resolved.toString(QUrl::FullyEncoded), m_address.secrets()));
    });
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &HttpMjpegWorker::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpMjpegWorker::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &HttpMjpegWorker::onFinished);
    connect(m_network, &QNetworkAccessManager::authenticationRequired, this,
            [this](QNetworkReply *reply, QAuthenticator *authenticator) {
                // The signal belongs to the manager, which may serve other requests: theirs must
                // not get this camera's password.
                if (reply != m_reply)
                    return;
                // Once: asked again, the credentials were wrong, and the 401 that follows says so.
                if (m_askedForCredentials || m_address.url().userName().isEmpty())
                    return;
                m_askedForCredentials = true;
                // Decoded, because a password written p%40ss in the URL has to reach the server as
                // p@ss.
                authenticator->setUser(m_address.url().userName(QUrl::FullyDecoded));
                authenticator->setPassword(m_address.url().password(QUrl::FullyDecoded));
            });
    m_idle.start();
    Q_EMIT started();
}

// Chooses the parser once, from the first 2xx headers. A redirect or a 401 leaves the choice open
// for the answer that follows it. A multipart type that names no boundary, or a missing type,
// falls through to the plain splitter, which is not given a boundary.
void HttpMjpegWorker::onMetaData()
{
    if (!m_reply || m_multipart || m_raw)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status >= 300)
        return; // the error follows with finished()
    const QByteArray type = m_reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    const QByteArray boundary = MultipartMjpeg::boundaryOf(type);
    if (!boundary.isEmpty()) {
        m_multipart.emplace(boundary);
        return;
    }
    if (type.trimmed().toLower().startsWith("text/")) {
        fail(QStringLiteral("This address gives a web page, not a video stream"));
        return;
    }
    m_raw.emplace();
}

void HttpMjpegWorker::onReadyRead()
{
    if (!m_reply)
        return;
    if (!m_multipart && !m_raw)
        onMetaData();
    const QByteArray chunk = m_reply->readAll();
    // Without a parser, as for the body of an error answer, the bytes are read off and dropped,
    // and the timer is not restarted.
    if (chunk.isEmpty() || (!m_multipart && !m_raw))
        return;
    m_gotData = true;
    m_idle.start();
    const qsizetype before = m_frames.size();
    const auto keep = [this](QByteArray &&frame) {
        m_frames.append(std::move(frame));
        if (m_frames.size() > MaxQueuedFrames)
            m_frames.removeFirst();
    };
    if (m_multipart)
        m_multipart->feed(chunk, keep);
    else
        m_raw->feed(chunk, keep);
    // In a full queue a new picture pushes out the oldest and the size stays at 8, so a comparison
    // of sizes alone would miss it. A full queue is therefore signalled after each chunk, even one
    // that completed no picture.
    if (m_frames.size() != before || m_frames.size() == MaxQueuedFrames)
        Q_EMIT framesReady();
}

void HttpMjpegWorker::takeFrames(const std::function<void(QByteArray &&)> &onFrame)
{
    QList<QByteArray> frames;
    // The queue is emptied before the handler runs, so pictures that arrive during the calls go
    // into a fresh list and do not disturb the loop.
    frames.swap(m_frames);
    for (QByteArray &frame : frames)
        onFrame(std::move(frame));
}

qsizetype HttpMjpegWorker::oversizeDrops() const
{
    if (m_multipart)
        return m_multipart->oversizeDrops();
    return m_raw ? m_raw->oversizeDrops() : 0;
}

qsizetype HttpMjpegWorker::malformedDrops() const
{
    return m_multipart ? m_multipart->malformedDrops() : 0;
}

// The first reason wins. It is stored before abort(), because onFinished() runs inside that call
// and keeps a text that is already there.
void HttpMjpegWorker::fail(const QString &reason)
{
    if (m_failure.isEmpty())
        m_failure = reason;
    if (m_reply)
        m_reply->abort();
}

QString HttpMjpegWorker::socketProblem(QNetworkReply::NetworkError error) const
{
    // Qt's own error texts quote the whole address, token included: the words are chosen here.
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Connection refused");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("Host not found");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("Connection timed out");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("The connection was closed by the camera");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("The secure connection failed (TLS handshake)");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("The network is not available");
    default:
        return NetworkAddress::redact(m_reply ? m_reply->errorString() : QString(), m_address.secrets());
    }
}

void HttpMjpegWorker::onFinished()
{
    m_idle.stop();
    if (!m_reply)
        return;
    const QNetworkReply::NetworkError error = m_reply->error();
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A stop on request is no failure, and an earlier reason stands. The timeout goes before the
    // reply's error, which after abort() says only that the request was cancelled. A 404 is passed
    // on as its status without a text, a refused connection as status 0 with the words of
    // socketProblem(). Even an end without an error is a failure, as a live stream should not end
    // by itself.
    if (!m_stopping && m_failure.isEmpty()) {
        if (m_timedOut)
            m_failure = m_gotData ? QStringLiteral("The camera stopped sending pictures")
                                  : NetworkFailure::cannotReach(m_address.host(),
                                                                QStringLiteral("Connection timed out"));
        else if (status >= 300 || error != QNetworkReply::NoError)
            m_failure = NetworkFailure::fromHttp(status >= 300 ? status : 0,
                                                 status >= 300 ? QString() : socketProblem(error),
                                                 m_address.host(), m_address.isShareLink());
        else
            m_failure = QStringLiteral("The camera ended its stream");
    }
    // Deleted later, since this runs inside a signal of the reply itself. With m_reply null, a
    // further terminate() returns at once.
    m_reply->deleteLater();
    m_reply = nullptr;
    m_running = false;
    // Later, as for a process: abort() finishes a reply at once, and whoever stopped this worker is not
    // done with its own bookkeeping yet. takeFrames() still hands out what the last read held.
    const int code = m_stopping ? 0 : 1;
    QMetaObject::invokeMethod(
        this, [this, code] { Q_EMIT exited(code); }, Qt::QueuedConnection);
}

void HttpMjpegWorker::terminate()
{
    if (!m_reply)
        return;
    // Set ahead of abort(): onFinished() reads it inside that call to leave the failure text empty
    // and to choose exit code 0.
    m_stopping = true;
    m_reply->abort();
}

QCoro::Task<bool> HttpMjpegWorker::waitForExit(std::chrono::milliseconds timeout)
{
    // m_running drops in onFinished(), before the queued exited() is delivered, so true can come
    // back ahead of that signal.
    if (!m_running)
        co_return true;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &HttpMjpegWorker::exitWaitOver);
    timer.start(timeout);
    // The timer is turned into a signal of this object so that one wait covers both ends. Result 1
    // stands for the timeout and gives false; the worker itself keeps running then.
    const int first = co_await FirstSignal(this, &CaptureWorker::exited, &HttpMjpegWorker::exitWaitOver);
    co_return first != 1;
}

} // namespace camloom
