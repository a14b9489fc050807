#pragma once

#include "camerastate.h"

#include <QObject>
#include <QSet>
#include <QStringList>

#include <optional>

namespace camloom {

class CameraNotifier;
class StorageService;

// Keeps the grid across runs: the active cameras in their order, the camera layout and the expanded
// camera, stored by the cameras' stable keys whenever they change, and put back after the first discovery
// of the next start. A remembered camera that is absent is not shown; it keeps its place in the memory and
// is switched on there as soon as a later listing (a rescan or a hot-plug) finds it.
class CameraMemory : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)

public:
    CameraMemory(CameraNotifier *cameras, StorageService *storage, QObject *parent = nullptr);

    // Reads what the settings hold and follows the cameras from now on. The settings must be open.
    void start();

    bool enabled() const { return m_enabled; }
    // Stored at once; turned on, it remembers the grid as it is now.
    void setEnabled(bool enabled);

    // The remembered cameras (stable keys), absent ones included, in grid order.
    QStringList remembered() const { return m_remembered; }

    // The layout stored under its text form (CameraState::gridLayoutName), or nothing for another text.
    static std::optional<CameraState::GridLayout> layoutNamed(const QString &name);

Q_SIGNALS:
    void enabledChanged();

private:
    void onStateChanged();
    void restore();
    void switchOnReturningCameras();
    void write();
    QStringList keysOf(const QStringList &ids) const;

    CameraNotifier *m_cameras;
    StorageService *m_storage;
    bool m_started = false;
    bool m_enabled = true;
    bool m_restored = false;
    bool m_applying = false;
    bool m_wroteOnce = false;
    QSet<QString> m_lastDeviceKeys; // the cameras of the listing seen last
    QStringList m_remembered;
    QString m_layoutName;
    QString m_expandedKey;
};

} // namespace camloom
