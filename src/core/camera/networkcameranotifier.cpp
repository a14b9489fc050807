/*
 * Stands between the camera tab and the store. Input is checked at once and a refusal is returned
 * as text, while the saving or testing itself runs on as a coroutine and reports through signals.
 * Addresses go out with *** for their secrets, and withKeptSecrets() puts the stored ones back
 * before an edited address is checked, saved or tested. The store and the sources are held weakly,
 * so either may go away first.
 */
#include "networkcameranotifier.h"

#include "camera/network/networkcamerastore.h"
#include "camera/sources/camerasources.h"

#include <QUrlQuery>

namespace camloom {

namespace {

// Must be the same text that the shown addresses carry in place of a secret: withKeptSecrets()
// recognises an untouched secret by comparing with it.
const QString Mask = QStringLiteral("***");
const QString TokenKey = QStringLiteral("token");

} // namespace

NetworkCameraNotifier::NetworkCameraNotifier(NetworkCameraStore *store, CameraSources *sources,
                                             QObject *parent)
    : QObject(parent), m_store(store), m_sources(sources)
{
    connect(store, &NetworkCameraStore::changed, this, &NetworkCameraNotifier::refresh);
    // The signal tells only of later changes, so the cameras already stored are read here.
    refresh();
}

void NetworkCameraNotifier::refresh()
{
    m_model.setCameras(m_store ? m_store->cameras() : QList<NetworkCamera>{});
}

QString NetworkCameraNotifier::checkAddress(const QString &address) const
{
    return NetworkAddress::parse(address).error();
}

QString NetworkCameraNotifier::checkName(const QString &name) const
{
    return NetworkCameraStore::checkName(name);
}

QString NetworkCameraNotifier::displayAddress(const QString &address) const
{
    const NetworkAddress parsed = NetworkAddress::parse(address);
    // Text that does not parse may still hold a password, so it is redacted too instead of being
    // echoed as typed.
    return parsed.isValid() ? parsed.display() : NetworkAddress::redact(address.trimmed());
}

QString NetworkCameraNotifier::nameOf(const QString &id) const
{
    const std::optional<NetworkCamera> camera = m_store ? m_store->find(id) : std::nullopt;
    return camera ? camera->name : QString();
}

QString NetworkCameraNotifier::addressOf(const QString &id) const
{
    const std::optional<NetworkCamera> camera = m_store ? m_store->find(id) : std::nullopt;
    return camera ? camera->address.display() : QString();
}

QString NetworkCameraNotifier::smallAddressOf(const QString &id) const
{
    const std::optional<NetworkCamera> camera = m_store ? m_store->find(id) : std::nullopt;
    return camera && camera->small ? camera->small->display() : QString();
}

QString NetworkCameraNotifier::withKeptSecrets(const QString &address, const QString &id, bool small) const
{
    // With no id there is no stored camera to take secrets from, and the address comes back as it
    // was given. The same holds for a small stream the camera does not have yet.
    const std::optional<NetworkCamera> camera = m_store && !id.isEmpty() ? m_store->find(id) : std::nullopt;
    if (!camera || (small && !camera->small))
        return address;
    QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return address;
    const QUrl &kept = small ? camera->small->url() : camera->address.url();
    // Only a password that is exactly *** is replaced; a newly typed one stays. The kept one is
    // copied percent-encoded, so a "%2F" in it stays "%2F" and does not turn into a "/".
    if (url.password(QUrl::FullyDecoded) == Mask)
        url.setPassword(kept.password(QUrl::FullyEncoded), QUrl::StrictMode);
    QUrlQuery query(url);
    if (query.queryItemValue(TokenKey, QUrl::FullyDecoded) == Mask) {
        // The old item must go first, as addQueryItem() would otherwise leave token=*** beside the
        // real one. The token ends up last in the query.
        query.removeAllQueryItems(TokenKey);
        query.addQueryItem(TokenKey, QUrlQuery(kept).queryItemValue(TokenKey, QUrl::FullyEncoded));
        url.setQuery(query);
    }
    return url.toString(QUrl::FullyEncoded);
}

void NetworkCameraNotifier::reportWhenSaved(QCoro::Task<NetworkCameraStore::Outcome> saving, bool adding)
{
    // The lambda captures nothing and takes everything as parameters: these are copied into the
    // coroutine, while captures would be gone with the temporary lambda at the first wait.
    [](QPointer<NetworkCameraNotifier> self, QCoro::Task<NetworkCameraStore::Outcome> task,
       bool adding) -> QCoro::Task<> {
        const NetworkCameraStore::Outcome outcome = co_await std::move(task);
        if (!self)
            co_return;
        if (!outcome.ok()) {
            Q_EMIT self->saveFailed(outcome.error);
            co_return;
        }
        // For a new camera saved() comes first and added() second, both with the id the store
        // gave.
        Q_EMIT self->saved(outcome.id);
        if (adding)
            Q_EMIT self->added(outcome.id);
    }(this, std::move(saving), adding);
}

QString NetworkCameraNotifier::add(const QString &name, const QString &address, const QString &small)
{
    if (!m_store)
        return QStringLiteral("The settings are not open");
    if (const QString problem = NetworkCameraStore::checkName(name); !problem.isEmpty())
        return problem;
    if (const QString problem = checkAddress(address); !problem.isEmpty())
        return problem;
    if (const QString problem = small.trimmed().isEmpty() ? QString() : checkAddress(small);
        !problem.isEmpty())
        return QStringLiteral("Small stream: ") + problem;
    reportWhenSaved(m_store->add(name, address, small), true);
    return {};
}

QString NetworkCameraNotifier::update(const QString &id, const QString &name, const QString &address,
                                      const QString &small)
{
    if (!m_store)
        return QStringLiteral("The settings are not open");
    // The secrets go back in before the checks, so the text that is checked is the text that is
    // saved. An empty small address stays empty.
    const QString full = withKeptSecrets(address, id);
    const QString fullSmall = withKeptSecrets(small, id, true);
    if (const QString problem = NetworkCameraStore::checkName(name); !problem.isEmpty())
        return problem;
    if (const QString problem = checkAddress(full); !problem.isEmpty())
        return problem;
    if (const QString problem = fullSmall.trimmed().isEmpty() ? QString() : checkAddress(fullSmall);
        !problem.isEmpty())
        return QStringLiteral("Small stream: ") + problem;
    reportWhenSaved(m_store->update(id, name, full, fullSmall));
    return {};
}

void NetworkCameraNotifier::remove(const QString &id)
{
    if (!m_store)
        return;
    [](QPointer<NetworkCameraNotifier> self, QCoro::Task<NetworkCameraStore::Outcome> task) -> QCoro::Task<> {
        const NetworkCameraStore::Outcome outcome = co_await std::move(task);
        if (self && !outcome.ok())
            Q_EMIT self->saveFailed(outcome.error);
    }(this, m_store->remove(id));
}

void NetworkCameraNotifier::test(const QString &address, const QString &id)
{
    const NetworkAddress parsed = NetworkAddress::parse(withKeptSecrets(address, id));
    if (!parsed.isValid() || !m_sources) {
        // The signal carries the address as the caller gave it, with its ***, and not the one with
        // the secrets put back.
        Q_EMIT testFinished(address, false,
                            parsed.isValid() ? QStringLiteral("Not available") : parsed.error());
        return;
    }
    // A count, not a flag, since tests can overlap: with two running, testing() stays true until
    // the second one ends. It is raised before probe() is called and lowered before testFinished()
    // is emitted.
    ++m_tests;
    Q_EMIT testingChanged();
    [](QPointer<NetworkCameraNotifier> self, QString address, QCoro::Task<StreamInfo> task) -> QCoro::Task<> {
        const StreamInfo info = co_await std::move(task);
        if (!self)
            co_return;
        --self->m_tests;
        Q_EMIT self->testingChanged();
        Q_EMIT self->testFinished(address, info.ok(), info.summary());
    }(this, address, m_sources->probe(parsed));
}

} // namespace camloom
