#pragma once

#include "sharetokenstore.h"
#include "streamstate.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace camloom {

class ShareSource;
class StreamService;

// Switches LAN sharing on and off and publishes where other devices open it. The address carries the
// share token, so whoever has the address can watch; "reset link" makes a new token and shuts out
// everyone who had the old one.
class StreamNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(camloom::StreamState state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool isSharing READ isSharing NOTIFY stateChanged)
    Q_PROPERTY(int port READ port NOTIFY stateChanged)
    Q_PROPERTY(QString url READ url NOTIFY stateChanged)
    // The port the next start listens on: the one the user chose, else the default.
    Q_PROPERTY(int chosenPort READ chosenPort NOTIFY stateChanged)
    // Why the last start failed, in a sentence for the user; empty after a start or a stop.
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    // The camera a plain share address shows now, by name; empty when none is on.
    Q_PROPERTY(QString sharedCameraName READ sharedCameraName NOTIFY stateChanged)
    // The camera a plain share address shows when it is capturing (the viewer's selected tile);
    // otherwise the first camera of the source.
    Q_PROPERTY(QString preferredCameraId READ preferredCameraId WRITE setPreferredCameraId NOTIFY
                   preferredCameraIdChanged)

public:
    StreamNotifier(StreamService *service, ShareTokenStore tokens, QObject *parent = nullptr);

    const StreamState &state() const { return m_state; }
    bool isSharing() const { return m_state.isSharing; }
    int port() const { return m_state.port; }
    QString url() const { return m_state.url; }
    QString error() const { return m_state.error; }
    QString sharedCameraName() const { return m_state.sharedCameraName; }

    QString preferredCameraId() const { return m_preferredCameraId; }
    void setPreferredCameraId(const QString &id);
    void setSource(ShareSource *source);

    // Starts sharing when it is off (the result of startSharing), otherwise stops it (false).
    Q_INVOKABLE bool toggleSharing();
    // True when the server started; a failure is logged by the server and only sets `error`.
    Q_INVOKABLE bool startSharing();
    Q_INVOKABLE void stopSharing();
    // A new token, kept for later runs; connections admitted with the old one end at once.
    Q_INVOKABLE void resetLink();

    static constexpr int LowestPort = 1024;
    static constexpr int HighestPort = 65535;
    // Where the chosen port is kept between runs; either function may be empty.
    struct PortStore
    {
        std::function<int()> load; // 0: none kept
        std::function<void(int)> save;
    };
    void setPortStore(PortStore store) { m_ports = std::move(store); }
    int chosenPort() const;
    // Takes a port from 1024 to 65535 (and keeps it); a share that runs, or that failed to start, starts
    // again on it. "" when taken, otherwise why not.
    Q_INVOKABLE QString choosePort(int port);

    // While sharing: the address of one camera's stream alone, with the token; empty otherwise.
    QString streamUrl(const QString &cameraId) const;

    static QString shareUrl(const QString &localIp, int port, const QString &token);

Q_SIGNALS:
    void stateChanged();
    void preferredCameraIdChanged();

private:
    void ensureToken();
    void updateSources();
    void setState(const StreamState &state);

    StreamService *m_service;
    ShareTokenStore m_tokens;
    PortStore m_ports;
    std::optional<int> m_chosenPort; // chosen in this run (kept also where nothing can be stored)
    QString m_token;
    QPointer<ShareSource> m_source;
    QString m_preferredCameraId;
    StreamState m_state;
};

} // namespace camloom
