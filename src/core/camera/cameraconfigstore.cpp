/*
 * Holds each camera's settings twice under the same key, as the stored map and as the CameraConfig
 * read from it; load() and save() change both together.
 */
#include "cameraconfigstore.h"

#include "settings/storageservice.h"

namespace camloom {

CameraConfigStore::CameraConfigStore(StorageService *storage, QObject *parent)
    : QObject(parent), m_storage(storage)
{
}

void CameraConfigStore::load()
{
    m_maps = m_storage->cameraConfigMaps();
    m_configs.clear();
    for (auto it = m_maps.cbegin(); it != m_maps.cend(); ++it)
        m_configs.insert(it.key(), CameraConfig::fromMap(it.value()));
    Q_EMIT changed();
}

QCoro::Task<BoxResult> CameraConfigStore::save(QString key, CameraConfig config)
{
    const BoxMap map = config.toMap(m_maps.value(key));
    m_maps.insert(key, map);
    m_configs.insert(key, config);
    Q_EMIT changed();
    // Memory is already updated here, so a save made during the wait builds on this map.
    const BoxResult result = co_await m_storage->setCameraConfigMap(key, map);
    co_return result;
}

} // namespace camloom
