pragma ComponentBehavior: Bound
import QtQuick
import QtQml.Models
import QtQuick.Controls
import Camloom

// One update dialog per entry of UpdatePrompter.dialogs, opened as it arrives and centred in the window.
// Closing one in any way (Later, Escape, a press outside) removes its entry; Download closes it first and
// then opens the address.
Item {
    id: host

    readonly property Item overlay: Overlay.overlay

    Instantiator {
        model: UpdatePrompter.dialogs

        delegate: UpdateDialog {
            id: dialog

            property bool downloading: false

            parent: host.overlay
            Component.onCompleted: open()
            onLaterPressed: close()
            onDownloadPressed: {
                dialog.downloading = true;
                close();
            }
            onClosed: {
                if (dialog.downloading)
                    UpdatePrompter.downloadFromDialog(dialog.dialogId);
                else
                    UpdatePrompter.closeDialog(dialog.dialogId);
            }
        }
    }
}
