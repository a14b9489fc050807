#pragma once

#include "networkcameralistmodel.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

namespace camloom {

class NetworkCameraStore;
class CameraSources;

// The Camera tab's list of network cameras: add, edit, remove and test them. Addresses are checked here
// before anything is saved. The list never shows a secret, and an address being edited comes back with
// *** in place of its password and token: saved that way, the secrets already kept stay.
class NetworkCameraNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(camloom::NetworkCameraListModel *cameras READ cameras CONSTANT)
    Q_PROPERTY(bool testing READ testing NOTIFY testingChanged)

public:
    NetworkCameraNotifier(NetworkCameraStore *store, CameraSources *sources, QObject *parent = nullptr);

    NetworkCameraListModel *cameras() { return &m_model; }
    bool testing() const { return m_tests > 0; }

    // Empty when the address would be accepted, else why not (the same words add() gives).
    Q_INVOKABLE QString checkAddress(const QString &address) const;
    Q_INVOKABLE QString checkName(const QString &name) const;
    // The address as it would be read and shown: a share link as its stream, secrets as ***.
    Q_INVOKABLE QString displayAddress(const QString &address) const;
    // The camera's name and its address with *** for secrets, for the edit form; empty for an unknown id.
    Q_INVOKABLE QString nameOf(const QString &id) const;
    Q_INVOKABLE QString addressOf(const QString &id) const;
    // Its small stream's address the same way; empty when it has none.
    Q_INVOKABLE QString smallAddressOf(const QString &id) const;

    // Empty when the request was accepted (the save follows; a failed write comes as saveFailed()), else
    // why it was refused; nothing is saved then.
    // small: the address of the camera's small stream for grid tiles, or "".
    Q_INVOKABLE QString add(const QString &name, const QString &address, const QString &small = QString());
    Q_INVOKABLE QString update(const QString &id, const QString &name, const QString &address,
                               const QString &small = QString());
    Q_INVOKABLE void remove(const QString &id);
    // Connects to the address (for an edited camera, with its kept secrets in place of ***) and answers
    // with testFinished("Connected: 1280x720, H.264") or the reason it failed.
    Q_INVOKABLE void test(const QString &address, const QString &id = QString());

    // The address with *** put back to the secrets the camera with this id has kept.
    QString withKeptSecrets(const QString &address, const QString &id, bool small = false) const;
    // Reads the list again (the settings were opened).
    void refresh();

Q_SIGNALS:
    void testingChanged();
    void testFinished(const QString &address, bool ok, const QString &result);
    void saved(const QString &id);
    // A camera added by add() is saved: it is switched on.
    void added(const QString &id);
    void saveFailed(const QString &reason);

private:
    // Says saved() or saveFailed() once the store is done; nothing after this object is gone.
    void reportWhenSaved(QCoro::Task<NetworkCameraStore::Outcome> saving, bool adding = false);

    QPointer<NetworkCameraStore> m_store;
    QPointer<CameraSources> m_sources;
    NetworkCameraListModel m_model;
    int m_tests = 0;
};

} // namespace camloom
