pragma ComponentBehavior: Bound

import QtQuick
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Voice

// The call lines as chips: the shown one marked, a tap on another switches to it.
Rectangle {
    id: switcher
    objectName: "callLines"

    required property VoiceCallController viewModel
    // The line whose chip has the keyboard, while the keyboard stays on the chips.
    property string keyedRoom
    property bool keyedRing: false

    function holds(item) {
        for (let at = item; at; at = at.parent)
            if (at === switcher)
                return true
        return false
    }
    Connections {
        target: switcher.Window.window
        function onActiveFocusItemChanged() {
            const focused = switcher.Window.activeFocusItem
            if (focused && focused.activeFocusOnTab && !switcher.holds(focused))
                switcher.keyedRoom = ""
        }
    }

    implicitHeight: 52
    color: AppColors.card
    ListView {
        anchors.fill: parent
        anchors.margins: 8
        orientation: ListView.Horizontal
        spacing: 8
        model: switcher.viewModel.view.lineChips
        delegate: Rectangle {
            id: chip
            required property var modelData
            objectName: "callLine_" + chip.modelData.roomName
            height: 36
            width: chipRow.implicitWidth + 24
            radius: 20
            color: chip.modelData.active ? CallLook.tint(AppColors.primary, 15) : AppColors.surface
            border.width: chip.modelData.active ? 1.5 : 1
            border.color: chip.modelData.active ? AppColors.primary : CallLook.tint(AppColors.textSecondary, 30)
            Behavior on color { ColorAnimation { duration: 200 } }
            Row {
                id: chipRow
                anchors.centerIn: parent
                spacing: 6
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 8
                    height: 8
                    radius: 4
                    color: chip.modelData.active ? CallLook.green : "#F97316"
                }
                AppText {
                    anchors.verticalCenter: parent.verticalCenter
                    // A long name is cut: the other lines' chips stay in reach.
                    width: Math.min(implicitWidth, 200)
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    text: chip.modelData.label
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: chip.modelData.active ? Font.DemiBold : Font.Normal
                    color: chip.modelData.active ? AppColors.primary : AppColors.textSecondary
                }
                AppText {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !chip.modelData.active
                    text: L10n.voiceOnHold
                    font.pixelSize: 11
                    color: CallLook.tint(AppColors.textSecondary, 60)
                }
            }
            // A Tab stop on every chip (the shown line's does nothing): after a switch the
            // keyboard stays on the chip of the line now shown.
            TapArea {
                id: chipTap
                anchors.fill: parent
                Accessible.role: Accessible.Button
                Accessible.name: chip.modelData.label
                onActivated: {
                    if (!chip.modelData.active)
                        switcher.viewModel.switchLine(chip.modelData.roomName)
                }
                onActiveFocusChanged: if (chipTap.activeFocus) {
                    switcher.keyedRoom = chip.modelData.roomName
                    switcher.keyedRing = KeyboardFocus.shows(chipTap)
                }
                // The chips are made again as the lines change: the keyboard on one stays on it.
                Component.onCompleted: if (switcher.keyedRoom === chip.modelData.roomName)
                    KeyboardFocus.give(chipTap, switcher.keyedRing)
            }
        }
    }
}
