#pragma once

#include "camera/device/cameraconfig.h"
#include "camera/device/cameradevice.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace camloom {

// Everything the views show about cameras, replaced as a whole on every change.
class CameraState
{
    Q_GADGET
    Q_PROPERTY(QStringList activeCameraIds MEMBER activeCameraIds CONSTANT)
    Q_PROPERTY(bool isLoading MEMBER isLoading CONSTANT)
    Q_PROPERTY(camloom::CameraState::GridLayout gridLayout MEMBER gridLayout CONSTANT)
    Q_PROPERTY(QString expandedCameraId READ expandedId CONSTANT)
    Q_PROPERTY(QStringList recordingIds MEMBER recordingIds CONSTANT)
    Q_PROPERTY(QString lastSnapshotPath READ lastSnapshot CONSTANT)
    Q_PROPERTY(QString recordingDirectory MEMBER recordingDirectory CONSTANT)
    Q_PROPERTY(int gridColumns READ gridColumns CONSTANT)
    Q_PROPERTY(QStringList reconnectingIds MEMBER reconnectingIds CONSTANT)

public:
    // Members start upper case: "auto" is a C++ keyword and QML reads only capitalised enum keys.
    // gridLayoutName() gives the text form ("GridLayout.auto").
    enum class GridLayout { Auto, Grid1x1, Grid2x2, Grid3x3, Grid4x4 };
    Q_ENUM(GridLayout)

    QList<CameraDevice> devices;
    QStringList activeCameraIds; // grid order
    bool isLoading = false;
    GridLayout gridLayout = GridLayout::Auto;
    std::optional<QString> expandedCameraId;
    QStringList recordingIds; // a set in insertion order
    QHash<QString, std::chrono::milliseconds> recordingDurations;
    std::optional<QString> lastSnapshotPath;
    QString recordingDirectory;
    QStringList reconnectingIds; // captures waiting to be started again after their process ended
    // Why a reconnecting capture failed, in plain words (CaptureProblem), by device id.
    QHash<QString, QString> captureErrors;
    // What the user set for each listed camera that has settings, by device id (filled by the controller
    // from the stored settings, which are kept by stable key).
    QHash<QString, CameraConfig> cameraConfigs;

    // The fields copyWith() may replace; unset ones keep their value. Use with designated initialisers:
    // state.copyWith({.isLoading = true}).
    struct Changes
    {
        std::optional<QList<CameraDevice>> devices = std::nullopt;
        std::optional<QStringList> activeCameraIds = std::nullopt;
        std::optional<bool> isLoading = std::nullopt;
        std::optional<GridLayout> gridLayout = std::nullopt;
        std::optional<QString> expandedCameraId = std::nullopt;
        bool clearExpanded = false; // wins over expandedCameraId
        std::optional<QStringList> recordingIds = std::nullopt;
        std::optional<QHash<QString, std::chrono::milliseconds>> recordingDurations = std::nullopt;
        std::optional<QString> lastSnapshotPath = std::nullopt;
        std::optional<QString> recordingDirectory = std::nullopt;
        std::optional<QStringList> reconnectingIds = std::nullopt;
        std::optional<QHash<QString, QString>> captureErrors = std::nullopt;
    };
    CameraState copyWith(const Changes &changes) const;

    // 1 with an expanded camera; else the layout's size; for Auto the smallest square that holds the
    // active cameras, between 1 and 5.
    int gridColumns() const;
    std::optional<CameraDevice> device(const QString &id) const;
    // The camera's settings, or the defaults.
    CameraConfig config(const QString &id) const { return cameraConfigs.value(id); }
    // The name the user gave the camera, else the device's own; "" for an id without a device.
    QString displayName(const QString &id) const;

    QString expandedId() const { return expandedCameraId.value_or(QString()); }
    QString lastSnapshot() const { return lastSnapshotPath.value_or(QString()); }

    static QString gridLayoutName(GridLayout layout);
};

} // namespace camloom

Q_DECLARE_METATYPE(camloom::CameraState)
