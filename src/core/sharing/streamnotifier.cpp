/*
 * Turns sharing on and off by driving the stream service, and mirrors the outcome in one state
 * record that the properties read. Starting settles the token and port first, then starts the
 * service, records the address and hands over the source's streams. Changes to that record go
 * through setState(), and updateSources() branches on its sharing flag, so the flag has to be
 * stored before the sources are updated.
 */
#include "streamnotifier.h"

#include "sharesource.h"
#include "sharetoken.h"
#include "streamservice.h"

#include <QUrl>

namespace camloom {

StreamNotifier::StreamNotifier(StreamService *service, ShareTokenStore tokens, QObject *parent)
    : QObject(parent), m_service(service), m_tokens(std::move(tokens))
{
}

void StreamNotifier::setPreferredCameraId(const QString &id)
{
    if (id == m_preferredCameraId)
        return;
    m_preferredCameraId = id;
    // Runs before the signal, so a slot that reacts to the new preference already reads the
    // matching shared camera.
    updateSources();
    Q_EMIT preferredCameraIdChanged();
}

void StreamNotifier::setSource(ShareSource *source)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source)
        connect(m_source, &ShareSource::streamsChanged, this, &StreamNotifier::updateSources);
    updateSources();
}

bool StreamNotifier::toggleSharing()
{
    if (!m_state.isSharing)
        return startSharing();
    stopSharing();
    return false;
}

int StreamNotifier::chosenPort() const
{
    if (m_chosenPort)
        return *m_chosenPort;
    // Zero stands for no stored port and fails the range check, as a stored 80 does; both fall
    // back to the service's default.
    const int stored = m_ports.load ? m_ports.load() : 0;
    return stored >= LowestPort && stored <= HighestPort ? stored : m_service->defaultPort();
}

QString StreamNotifier::choosePort(int port)
{
    if (port < LowestPort || port > HighestPort)
        return QStringLiteral("Choose a port from %1 to %2").arg(LowestPort).arg(HighestPort);
    m_chosenPort = port;
    if (m_ports.save)
        m_ports.save(port);
    // Read before stopSharing(), which resets the whole state, error included, and would make this
    // false.
    const bool again = m_state.isSharing || !m_state.error.isEmpty();
    if (m_state.isSharing)
        stopSharing();
    if (again)
        startSharing();
    else
        setState(m_state); // the chosen port shows
    return {};
}

bool StreamNotifier::startSharing()
{
    // The service needs a token before it starts to answer, and the address built below embeds it.
    ensureToken();
    m_service->setPort(chosenPort());
    const std::optional<StreamStart> started = m_service->start();
    if (!started) {
        StreamState failed = m_state;
        failed.error = m_service->lastStartError();
        setState(failed);
        return false;
    }
    StreamState next = m_state;
    next.isSharing = true;
    next.error.clear();
    // As a copy of the record would: no address found keeps whatever address was known.
    if (!started->localIp.isNull())
        next.localIp = started->localIp;
    next.port = started->port;
    next.url = shareUrl(started->localIp, started->port, m_token);
    setState(next);
    updateSources();
    return true;
}

void StreamNotifier::stopSharing()
{
    m_service->stop();
    // A default state clears address, port, error and camera together; updateSources() then sees
    // sharing off and releases the source.
    setState(StreamState{});
    updateSources();
}

void StreamNotifier::resetLink()
{
    m_token = ShareToken::generate();
    if (m_tokens.save)
        m_tokens.save(m_token);
    m_service->setToken(m_token);
    if (m_state.isSharing) {
        StreamState next = m_state;
        // The address embeds the token, so it is rebuilt; IP and port stay as they were.
        next.url = shareUrl(m_state.localIp, m_state.port, m_token);
        setState(next);
    }
}

QString StreamNotifier::streamUrl(const QString &cameraId) const
{
    if (!m_state.isSharing)
        return {};
    // The id is percent-encoded because a character such as & would end the parameter: "a&b"
    // becomes "a%26b". The token's base64url alphabet needs no encoding.
    return QStringLiteral("http://") +
           (m_state.localIp.isEmpty() ? QStringLiteral("localhost") : m_state.localIp) + QLatin1Char(':') +
           QString::number(m_state.port) + QStringLiteral("/stream?camera=") +
           QString::fromLatin1(QUrl::toPercentEncoding(cameraId)) + QStringLiteral("&token=") + m_token;
}

QString StreamNotifier::shareUrl(const QString &localIp, int port, const QString &token)
{
    return QStringLiteral("http://") + (localIp.isEmpty() ? QStringLiteral("localhost") : localIp) +
           QLatin1Char(':') + QString::number(port) + QStringLiteral("/?token=") + token;
}

void StreamNotifier::ensureToken()
{
    if (ShareToken::isUsable(m_token))
        return;
    m_token = m_tokens.load ? m_tokens.load() : QString();
    if (!ShareToken::isUsable(m_token)) {
        m_token = ShareToken::generate();
        if (m_tokens.save)
            m_tokens.save(m_token);
    }
    m_service->setToken(m_token);
}

void StreamNotifier::updateSources()
{
    // Cameras are asked for only while sharing, so the share never starts a capture on its own.
    if (m_state.isSharing && m_source) {
        m_service->setSources(m_source->streams(), m_preferredCameraId);
    } else {
        // The service drops its streams before letGo() allows the source to end them.
        m_service->setSources({}, {});
        if (m_source)
            m_source->letGo();
    }
    StreamState next = m_state;
    // Asked after setSources(), since the new list can change the default camera.
    next.sharedCameraId = m_state.isSharing ? m_service->frames().defaultCamera() : QString();
    next.sharedCameraName =
        next.sharedCameraId.isEmpty() || !m_source ? QString() : m_source->cameraName(next.sharedCameraId);
    setState(next);
}

void StreamNotifier::setState(const StreamState &state)
{
    // An unchanged state emits nothing, so repeated streamsChanged signals cause no needless
    // updates.
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

} // namespace camloom
