#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace camloom {

// One persisted setting: its box, its key, the type it is stored with, and the value readers use when
// the key is missing or holds a value of another type. An invalid fallback means "none".
struct SettingKey
{
    QString box;
    QString name;
    QMetaType type;
    QVariant fallback;
};

// Every key the app stores, in one place. Integers are stored (and read back) as qint64.
namespace SettingKeys {

inline const QString SettingsBox = QStringLiteral("settings");
inline const QString CameraConfigsBox = QStringLiteral("camera_configs");
inline const QString ThemesBox = QStringLiteral("themes");
// One entry per network camera: its id as the key, a map of "name" and "address" as the value. The
// addresses may hold passwords, which is one more reason the box folder is the user's alone.
inline const QString NetworkCamerasBox = QStringLiteral("network_cameras");

inline const SettingKey pinned{SettingsBox, QStringLiteral("pinned"), QMetaType::fromType<bool>(), false};
inline const SettingKey opacity{SettingsBox, QStringLiteral("opacity"), QMetaType::fromType<double>(), 1.0};
inline const SettingKey fullscreen{SettingsBox, QStringLiteral("fullscreen"), QMetaType::fromType<bool>(),
                                   false};
// null (or missing) means automatic columns
inline const SettingKey gridColumns{SettingsBox, QStringLiteral("gridColumns"), QMetaType::fromType<qint64>(),
                                    QVariant()};
inline const SettingKey autoHideControls{SettingsBox, QStringLiteral("autoHideControls"),
                                         QMetaType::fromType<bool>(), true};
inline const SettingKey autoUpdate{SettingsBox, QStringLiteral("autoUpdate"), QMetaType::fromType<bool>(),
                                   true};
inline const SettingKey autoLaunch{SettingsBox, QStringLiteral("autoLaunch"), QMetaType::fromType<bool>(),
                                   false};
inline const SettingKey minimizeToTray{SettingsBox, QStringLiteral("minimizeToTray"),
                                       QMetaType::fromType<bool>(), false};
// How the window is drawn: "auto", "gpu" or "software"; read once, before the first window.
inline const SettingKey renderer{SettingsBox, QStringLiteral("renderer"), QMetaType::fromType<QString>(),
                                 QStringLiteral("auto")};
// Settings with no place in the interface: the update server's base address (none: there is no built-in
// address, so no update check asks anything and the About tab says checks are not set up) and the share
// server's access token (none until the first share).
inline const SettingKey updateServerUrl{SettingsBox, QStringLiteral("updateServerUrl"),
                                        QMetaType::fromType<QString>(), QVariant()};
inline const SettingKey shareToken{SettingsBox, QStringLiteral("shareToken"), QMetaType::fromType<QString>(),
                                   QVariant()};
// Where the share server listens (none: 7373) and where recordings and snapshots go (none or "": the
// documents folder's Camloom/recordings).
inline const SettingKey sharePort{SettingsBox, QStringLiteral("sharePort"), QMetaType::fromType<qint64>(),
                                  QVariant()};
inline const SettingKey recordingsFolder{SettingsBox, QStringLiteral("recordingsFolder"),
                                         QMetaType::fromType<QString>(), QVariant()};
// The resolution preset that cameras without a capture mode of their own are asked for ("1080p"; none or
// "": the default mode).
inline const SettingKey resolutionPreset{SettingsBox, QStringLiteral("resolutionPreset"),
                                         QMetaType::fromType<QString>(), QVariant()};
// The remembered grid: whether to restore it at start, the active cameras in grid order (as the cameras'
// stable keys, which survive a change of listing order), the camera layout's name and the expanded
// camera's stable key.
inline const SettingKey rememberCameras{SettingsBox, QStringLiteral("rememberCameras"),
                                        QMetaType::fromType<bool>(), true};
inline const SettingKey rememberedCameras{SettingsBox, QStringLiteral("rememberedCameras"),
                                          QMetaType::fromType<QStringList>(), QStringList()};
inline const SettingKey rememberedGridLayout{SettingsBox, QStringLiteral("rememberedGridLayout"),
                                             QMetaType::fromType<QString>(), QVariant()};
inline const SettingKey rememberedExpandedCamera{SettingsBox, QStringLiteral("rememberedExpandedCamera"),
                                                 QMetaType::fromType<QString>(), QVariant()};
// The chosen audio devices (as their ids; none: the first of each list) and whether recordings take sound
// along (none: yes when a microphone of its own is found).
inline const SettingKey audioInput{SettingsBox, QStringLiteral("audioInput"), QMetaType::fromType<QString>(),
                                   QVariant()};
inline const SettingKey audioOutput{SettingsBox, QStringLiteral("audioOutput"),
                                    QMetaType::fromType<QString>(), QVariant()};
inline const SettingKey recordSound{SettingsBox, QStringLiteral("recordSound"), QMetaType::fromType<bool>(),
                                    QVariant()};
inline const SettingKey themeFamily{ThemesBox, QStringLiteral("themeFamily"), QMetaType::fromType<QString>(),
                                    QStringLiteral("dracula")};
inline const SettingKey themeVariant{ThemesBox, QStringLiteral("themeVariant"),
                                     QMetaType::fromType<QString>(), QStringLiteral("dark")};
inline const SettingKey dyslexiaFont{ThemesBox, QStringLiteral("dyslexiaFont"), QMetaType::fromType<bool>(),
                                     false};
inline const SettingKey uiScale{ThemesBox, QStringLiteral("uiScale"), QMetaType::fromType<double>(), 1.0};
// Continuous recordings: the length of each file in minutes; how many days they are kept; the most they
// may take in GB (none or 0: a fifth of the disk); whether manual and motion recordings go by the same
// rules.
inline const SettingKey segmentMinutes{SettingsBox, QStringLiteral("segmentMinutes"),
                                       QMetaType::fromType<qint64>(), qint64(10)};
inline const SettingKey keepDays{SettingsBox, QStringLiteral("keepDays"), QMetaType::fromType<qint64>(),
                                 qint64(7)};
inline const SettingKey recordingsCapGb{SettingsBox, QStringLiteral("recordingsCapGb"),
                                        QMetaType::fromType<double>(), QVariant()};
inline const SettingKey removeOtherRecordings{SettingsBox, QStringLiteral("removeOtherRecordings"),
                                              QMetaType::fromType<bool>(), false};

// The settings boxes, in the order they are opened at start; the network cameras' box follows them.
inline QStringList boxes()
{
    return {SettingsBox, CameraConfigsBox, ThemesBox};
}
// The viewer's keys, in the order every change writes them.
inline QList<SettingKey> viewer()
{
    return {pinned, opacity, fullscreen, gridColumns, autoHideControls};
}
inline QList<SettingKey> cameraMemory()
{
    return {rememberCameras, rememberedCameras, rememberedGridLayout, rememberedExpandedCamera};
}
// The theme preferences, in the order a change in the Theme tab writes them.
inline QList<SettingKey> theme()
{
    return {themeFamily, themeVariant, dyslexiaFont, uiScale};
}
inline QList<SettingKey> audio()
{
    return {audioInput, audioOutput, recordSound};
}
inline QList<SettingKey> retention()
{
    return {segmentMinutes, keepDays, recordingsCapGb, removeOtherRecordings};
}
inline QList<SettingKey> all()
{
    return viewer() +
           QList<SettingKey>{autoUpdate, autoLaunch, minimizeToTray,   renderer,        updateServerUrl,
                             shareToken, sharePort,  recordingsFolder, resolutionPreset} +
           cameraMemory() + audio() + theme() + retention();
}

} // namespace SettingKeys

} // namespace camloom
