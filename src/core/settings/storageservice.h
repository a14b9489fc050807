#pragma once

#include "settingkeys.h"
#include "store/boxresult.h"
#include "store/boxvalue.h"

#include <QHash>
#include <QObject>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace camloom {

class Box;
class BoxIo;

// The one way settings persist across runs: the boxes "settings", "camera_configs" and "themes" in the
// folder Camloom of the documents folder, and "network_cameras" beside them. init() must succeed before
// anything else is used; the boxes then stay open (and locked against a second Camloom) until the service
// goes away. A stored value of another type than the key table says reads as missing, so its default applies.
class StorageService : public QObject
{
    Q_OBJECT

public:
    explicit StorageService(QObject *parent = nullptr);
    ~StorageService() override;

    // The documents folder joined with "Camloom"; empty when the platform names no documents folder.
    static QString boxFolder();
    // One line saying why the settings could not be opened, and when a file is in the way, which one and
    // what to do about it; "Camloom is already running" when another process holds them.
    static QString failureText(const BoxResult &result);
    // Whether the failure names a file that can be moved aside so that the settings start afresh.
    static bool canMoveAside(const BoxResult &result);
    // Renames the file the failure names to "<file>.damaged-<local time>" beside it; the next init() then
    // starts that box with its defaults. Keeps at most three such copies of one file.
    static BoxResult moveAside(const BoxResult &failure, BoxIo *io = nullptr);

    // Opens the boxes in order, each after the one before. On failure none stays open. The folder is made
    // the user's alone (0700): the network cameras' addresses may hold passwords.
    BoxResult init();
    BoxResult init(const QString &folder, BoxIo *io = nullptr);
    bool isReady() const { return m_settings != nullptr; }

    // The value under key in the "settings" box if it is a T; nothing when missing, null or another type.
    template<typename T> std::optional<T> getSetting(const QString &key) const
    {
        const QVariant value = storedSetting(key);
        if (value.metaType() != QMetaType::fromType<T>())
            return std::nullopt;
        return value.value<T>();
    }
    // The stored value (null included) or an invalid QVariant when the key has no entry.
    QVariant storedSetting(const QString &key) const;
    // Finishes once the value is in the file (and any compaction it caused has run).
    QCoro::Task<BoxResult> setSetting(const QString &key, const QVariant &value);

    // Writes each preference as its own entry, in one batch: the theme keys in their table order, then any
    // others. All or none of them are written. Takes its own copy: the writes outlive the caller's map.
    QCoro::Task<BoxResult> saveThemePrefs(QVariantMap prefs);
    // The four theme preferences, each as stored or its default.
    QVariantMap getAllThemePrefs() const;

    // A key of the table read with its type check and default (an invalid QVariant for "none").
    QVariant value(const SettingKey &key) const;

    // The "camera_configs" box: one map per camera, under the camera's stable key.
    QHash<QString, BoxMap> cameraConfigMaps() const;
    QCoro::Task<BoxResult> setCameraConfigMap(QString key, BoxMap map);

    Box *settingsBox() const { return m_settings.get(); }
    Box *cameraConfigBox() const { return m_cameraConfigs.get(); }
    Box *themeBox() const { return m_themes.get(); }
    Box *networkCamerasBox() const { return m_networkCameras.get(); }
    // For writes that outlive the caller's turn of the loop.
    std::shared_ptr<Box> networkCamerasBoxShared() const { return m_networkCameras; }
    // A box of its own for one part of the app (as "events"), in the settings folder, opened on first
    // use and kept open (and locked) until the service goes away; null with the reason in `failure` when
    // the settings are not open or the box cannot be.
    std::shared_ptr<Box> openBox(const QString &name, BoxResult *failure = nullptr);

Q_SIGNALS:
    // init() succeeded: the boxes can be read.
    void opened();

private:
    Box *boxNamed(const QString &name) const;

    std::shared_ptr<Box> m_settings;
    std::shared_ptr<Box> m_cameraConfigs;
    std::shared_ptr<Box> m_themes;
    std::shared_ptr<Box> m_networkCameras;
    QString m_folder;
    QHash<QString, std::shared_ptr<Box>> m_ownBoxes;
    BoxIo *m_io = nullptr;
};

} // namespace camloom
