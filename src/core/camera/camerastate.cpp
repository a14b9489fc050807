/*
 * Builds changed copies of a camera state and works out from its fields what a view asks for.
 * copyWith() leaves the object it is called on as it was and hands back a new value. The lookups
 * search the device list first and then add the user's settings, so an id that is no longer listed
 * has no name even while settings for it remain.
 */
#include "camerastate.h"

namespace camloom {

CameraState CameraState::copyWith(const Changes &changes) const
{
    // Starting from a full copy also carries over cameraConfigs, which Changes has no field for;
    // new settings have to be assigned on the state itself.
    CameraState next = *this;
    if (changes.devices)
        next.devices = *changes.devices;
    if (changes.activeCameraIds)
        next.activeCameraIds = *changes.activeCameraIds;
    if (changes.isLoading)
        next.isLoading = *changes.isLoading;
    if (changes.gridLayout)
        next.gridLayout = *changes.gridLayout;
    // An unset optional already means "keep", so going back to no expanded camera needs a flag of
    // its own.
    if (changes.clearExpanded)
        next.expandedCameraId.reset();
    else if (changes.expandedCameraId)
        next.expandedCameraId = changes.expandedCameraId;
    if (changes.recordingIds)
        next.recordingIds = *changes.recordingIds;
    if (changes.recordingDurations)
        next.recordingDurations = *changes.recordingDurations;
    if (changes.lastSnapshotPath)
        next.lastSnapshotPath = changes.lastSnapshotPath;
    if (changes.recordingDirectory)
        next.recordingDirectory = *changes.recordingDirectory;
    if (changes.reconnectingIds)
        next.reconnectingIds = *changes.reconnectingIds;
    if (changes.captureErrors)
        next.captureErrors = *changes.captureErrors;
    return next;
}

int CameraState::gridColumns() const
{
    if (expandedCameraId)
        return 1;
    switch (gridLayout) {
    case GridLayout::Grid1x1:
        return 1;
    case GridLayout::Grid2x2:
        return 2;
    case GridLayout::Grid3x3:
        return 3;
    case GridLayout::Grid4x4:
        return 4;
    case GridLayout::Auto:
        break;
    }
    // Five cameras step past 1 and 4 cells to 3 columns; none gives 1; 30 stop at 5, though 25
    // cells do not hold them.
    const qsizetype count = activeCameraIds.size();
    int columns = 1;
    while (columns < 5 && qsizetype(columns) * columns < count)
        ++columns;
    return columns;
}

std::optional<CameraDevice> CameraState::device(const QString &id) const
{
    for (const CameraDevice &candidate : devices) {
        if (candidate.id == id)
            return candidate;
    }
    return std::nullopt;
}

QString CameraState::displayName(const QString &id) const
{
    const std::optional<CameraDevice> found = device(id);
    return found ? config(id).displayName(found->name) : QString();
}

QString CameraState::gridLayoutName(GridLayout layout)
{
    switch (layout) {
    case GridLayout::Auto:
        return QStringLiteral("GridLayout.auto");
    case GridLayout::Grid1x1:
        return QStringLiteral("GridLayout.grid1x1");
    case GridLayout::Grid2x2:
        return QStringLiteral("GridLayout.grid2x2");
    case GridLayout::Grid3x3:
        return QStringLiteral("GridLayout.grid3x3");
    case GridLayout::Grid4x4:
        return QStringLiteral("GridLayout.grid4x4");
    }
    return {};
}

} // namespace camloom
