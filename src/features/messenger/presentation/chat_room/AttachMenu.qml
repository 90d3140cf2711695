pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// Five ways to add something: pictures and videos, a photo, files, a contact card, a poll.
// A tap closes the sheet first, then asks for the action.
AppBottomSheet {
    id: menu
    objectName: "attachMenu"
    // Opened by the program only; a drag closes it.
    interactive: visible
    signal media()
    signal camera()
    signal file()
    signal contact()
    signal poll()

    // The action waits for the sheet to be gone: a page or dialog opened while it slides out
    // could leave it half closed, and the next tap on the paperclip would only finish closing.
    property string chosen: ""
    onClosed: {
        const key = menu.chosen
        menu.chosen = ""
        if (key === "media") menu.media()
        else if (key === "camera") menu.camera()
        else if (key === "file") menu.file()
        else if (key === "contact") menu.contact()
        else if (key === "poll") menu.poll()
    }

    contentItem: RowLayout {
        // A menu: the arrows move between the five ways.
        readonly property bool menuKeys: true
        spacing: 0
        LayoutRepeater {
            model: [
                { key: "media", label: L10n.chatPhotoVideo, icon: "photo_library", tint: "#4CAF50" },
                { key: "camera", label: L10n.chatCamera, icon: "photo_camera", tint: "#2196F3" },
                { key: "file", label: L10n.chatFile, icon: "insert_drive_file", tint: "#FF9800" },
                { key: "contact", label: L10n.chatContact, icon: "person", tint: "#9C27B0" },
                { key: "poll", label: L10n.messengerPoll, icon: "poll", tint: "#E91E63" }
            ]
            delegate: Item {
                id: entry
                required property var modelData
                objectName: "attach_" + entry.modelData.key
                Layout.fillWidth: true
                implicitHeight: 88
                ColumnLayout {
                    anchors.centerIn: parent
                    spacing: 6
                    Rectangle {
                        Layout.alignment: Qt.AlignHCenter
                        width: 56
                        height: 56
                        radius: 28
                        color: AppColors.alpha(entry.modelData.tint, 15)
                        AppIcon { anchors.centerIn: parent; name: entry.modelData.icon; size: 26; color: entry.modelData.tint }
                    }
                    AppText {
                        Layout.alignment: Qt.AlignHCenter
                        text: entry.modelData.label
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: AppColors.textPrimary
                    }
                }
                function choose() {
                    menu.chosen = entry.modelData.key
                    menu.close()
                }
                // Reached by Tab; Space and Enter choose, as a tap does.
                activeFocusOnTab: true
                Keys.onSpacePressed: entry.choose()
                Keys.onReturnPressed: entry.choose()
                Keys.onEnterPressed: entry.choose()
                TapHandler {
                    onTapped: entry.choose()
                }
            }
        }
    }
}
