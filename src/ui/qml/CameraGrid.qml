import QtQuick
import QtQuick.Controls
import Camloom

// One tile per active camera. Long-press a tile (500 ms) and drop it on another to swap the two; the
// model moves rows, so both tiles keep their live video through a swap.
Item {
    id: grid

    property string selectedCameraId
    // The height the top bar covers over the grid's top edge while it is in view.
    property real topInset: 0
    signal cameraTapped(string id)
    signal cameraDoubleTapped(string id)
    // The empty grid's "Choose cameras": the viewer opens the Camera tab of the settings.
    signal chooseCamerasRequested
    signal addNetworkCameraRequested

    readonly property var activeIds: CameraNotifier.activeCameraIds
    readonly property string expandedId: CameraNotifier.expandedCameraId
    readonly property bool fullView: grid.expandedId.length > 0 && grid.activeIds.indexOf(grid.expandedId) >= 0
    // The Display tab's column count applies when the camera layout is automatic (layout 0) and nothing
    // is expanded; otherwise the camera state decides.
    readonly property int columns: grid.expandedId.length === 0 && CameraNotifier.gridLayout === 0
                                   && ViewerNotifier.gridColumns > 0 ? ViewerNotifier.gridColumns
                                                                     : CameraNotifier.gridColumns

    // Drag state: the id being dragged, the id under the pointer, and where the preview is drawn.
    property string dragId: ""
    property string dragName: ""
    property string dropTargetId: ""
    property point dragPosition
    property point grabOffset

    // The keyboard can select a tile out of view (one column shows one tile): bring it into view.
    onSelectedCameraIdChanged: {
        const index = grid.rowFor(grid.selectedCameraId);
        if (index >= 0 && view.visible)
            view.positionViewAtIndex(index, GridView.Contain);
    }

    function rowFor(id: string): int {
        return grid.activeIds.indexOf(id);
    }

    function idAt(x: real, y: real): string {
        const index = view.indexAt(x + view.contentX, y + view.contentY);
        return index >= 0 && index < grid.activeIds.length ? grid.activeIds[index] : "";
    }

    function beginDrag(id: string, name: string, position: point, offset: point) {
        grid.dragId = id;
        grid.dragName = name;
        grid.grabOffset = offset;
        grid.moveDrag(position);
    }

    function moveDrag(position: point) {
        grid.dragPosition = position;
        const target = grid.idAt(position.x, position.y);
        grid.dropTargetId = target !== grid.dragId ? target : "";
    }

    function endDrag(position: point) {
        const target = position.x < 0 ? "" : grid.idAt(position.x, position.y);
        if (grid.dragId.length > 0 && target.length > 0 && target !== grid.dragId)
            CameraNotifier.swapCameras(grid.dragId, target);
        grid.dragId = "";
        grid.dropTargetId = "";
    }

    // Nothing active: why, and what to do about it.
    EmptyState {
        objectName: "emptyState"
        anchors.fill: parent
        visible: grid.activeIds.length === 0
        onChooseCamerasRequested: grid.chooseCamerasRequested()
        onAddNetworkCameraRequested: grid.addNetworkCameraRequested()
    }

    // One camera over the whole area.
    Item {
        objectName: "fullView"
        anchors.fill: parent
        visible: grid.fullView

        Repeater {
            model: grid.fullView ? CameraNotifier.activeCameras : null
            delegate: Loader {
                id: expandedTile
                required property string deviceId
                required property string name
                required property bool found
                required property bool isFFmpegDevice
                required property bool recording
                required property bool reconnecting
                required property string captureError
                required property int cameraRotation
                required property bool mirrored
                required property int cameraAspect

                anchors.fill: parent
                active: expandedTile.deviceId === grid.expandedId
                sourceComponent: expandedTile.found ? expandedCell : expandedMissing

                Component {
                    id: expandedMissing
                    NotFound { cameraId: expandedTile.deviceId }
                }
                Component {
                    id: expandedCell
                    CameraCell {
                        cameraId: expandedTile.deviceId
                        cameraName: expandedTile.name
                        found: expandedTile.found
                        isFFmpegDevice: expandedTile.isFFmpegDevice
                        recording: expandedTile.recording
                        reconnecting: expandedTile.reconnecting
                        captureError: expandedTile.captureError
                        cameraRotation: expandedTile.cameraRotation
                        mirrored: expandedTile.mirrored
                        cameraAspect: expandedTile.cameraAspect
                        expanded: true
                        mainStream: true
                        isSelected: true
                        topInset: grid.topInset
                        onTapped: grid.cameraTapped(expandedTile.deviceId)
                        onDoubleTapped: CameraNotifier.toggleExpanded(expandedTile.deviceId)
                    }
                }
            }
        }
    }

    GridView {
        id: view
        objectName: "gridView"
        anchors.fill: parent
        visible: grid.activeIds.length > 0 && !grid.fullView
        model: CameraNotifier.activeCameras
        cellWidth: Math.floor(grid.width / Math.max(1, grid.columns) * 1000) / 1000
        cellHeight: cellWidth * 9 / 16
        // Rows that do not fill the height sit in the middle rather than at the top. Computed from the
        // grid's own size and the camera count, not from the view, whose layout the margin changes.
        readonly property real rowsHeight: Math.ceil(grid.activeIds.length / Math.max(1, grid.columns))
                                           * (Math.floor(grid.width / Math.max(1, grid.columns) * 1000) / 1000) * 9 / 16
        topMargin: Math.max(0, (grid.height - view.rowsHeight) / 2)
        interactive: grid.dragId.length === 0
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: AppScrollBar {}

        delegate: Item {
            id: tile
            required property string deviceId
            required property string name
            required property bool found
            required property bool isFFmpegDevice
            required property bool recording
            required property bool expanded
            required property bool reconnecting
            required property string captureError
            required property int cameraRotation
            required property bool mirrored
            required property int cameraAspect
            readonly property bool beingDragged: grid.dragId === tile.deviceId

            objectName: "tile_" + tile.deviceId
            width: view.cellWidth
            height: view.cellHeight

            CameraCell {
                id: tileCell
                anchors.fill: parent
                visible: tile.found
                opacity: tile.beingDragged ? 0 : 1
                cameraId: tile.deviceId
                cameraName: tile.name
                found: tile.found
                isFFmpegDevice: tile.isFFmpegDevice
                recording: tile.recording
                reconnecting: tile.reconnecting
                captureError: tile.captureError
                cameraRotation: tile.cameraRotation
                mirrored: tile.mirrored
                cameraAspect: tile.cameraAspect
                expanded: tile.expanded
                isSelected: grid.selectedCameraId === tile.deviceId
                draggable: true
                topInset: Math.max(0, grid.topInset - (tile.y - view.contentY))
                onTapped: grid.cameraTapped(tile.deviceId)
                onDoubleTapped: grid.cameraDoubleTapped(tile.deviceId)
                onDragStarted: p => grid.beginDrag(tile.deviceId, tile.name, tileCell.mapToItem(grid, p), p)
                onDragMoved: p => grid.moveDrag(tileCell.mapToItem(grid, p))
                onDragFinished: p => grid.endDrag(p.x < 0 ? p : tileCell.mapToItem(grid, p))
            }

            Loader {
                anchors.fill: parent
                active: !tile.found
                sourceComponent: NotFound { cameraId: tile.deviceId }
            }

            // Where the dragged tile was.
            Rectangle {
                anchors.fill: parent
                visible: tile.beingDragged
                color: Qt.rgba(0, 0, 0, 0.45)
                AppIcon {
                    anchors.centerIn: parent
                    name: "open_with"
                    size: 32
                    color: Qt.rgba(1, 1, 1, 0.24)
                }
            }

            // The drop target under the pointer.
            Rectangle {
                anchors.fill: parent
                visible: grid.dropTargetId === tile.deviceId
                color: "transparent"
                border.width: 2
                border.color: Qt.rgba(0, 0, 1, 0.6)
            }
        }
    }

    // The preview that follows the pointer: a second tile of the same camera, on the same live frames.
    Loader {
        objectName: "dragPreview"
        active: grid.dragId.length > 0
        x: grid.dragPosition.x - Math.min(grid.grabOffset.x, 200)
        y: grid.dragPosition.y - Math.min(grid.grabOffset.y, 112)
        z: 10
        sourceComponent: CameraCell {
            width: 200
            height: 112
            opacity: 0.8
            cameraId: grid.dragId
            cameraName: grid.dragName
            isSelected: true
            interactive: false
        }
    }

    component NotFound: Rectangle {
        property string cameraId
        color: "black"
        border.width: 1
        border.color: Theme.withAlpha(Theme.danger, 0.6)
        AppText {
            anchors.centerIn: parent
            width: parent.width - 16
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "Device not found: " + parent.cameraId
            size: 12
            color: Theme.danger
        }
    }
}
