#pragma once

#include "camera/device/cameraconfig.h"
#include "store/boxresult.h"
#include "store/boxvalue.h"

#include <QHash>
#include <QObject>

#include <qcoro/qcorotask.h>

namespace camloom {

class StorageService;

// The settings of every camera the user ever set, by the camera's stable key, as they are in the
// "camera_configs" box. Each is rewritten over the map it was read from, so fields written by a newer
// version survive a save by this one.
class CameraConfigStore : public QObject
{
    Q_OBJECT

public:
    explicit CameraConfigStore(StorageService *storage, QObject *parent = nullptr);

    // Reads the box; the settings must be open.
    void load();
    CameraConfig config(const QString &key) const { return m_configs.value(key); }
    bool contains(const QString &key) const { return m_configs.contains(key); }
    // Known at once (changed() is emitted before the write); the task ends once the box has it.
    QCoro::Task<BoxResult> save(QString key, CameraConfig config);

Q_SIGNALS:
    void changed();

private:
    StorageService *m_storage;
    QHash<QString, BoxMap> m_maps;
    QHash<QString, CameraConfig> m_configs;
};

} // namespace camloom
