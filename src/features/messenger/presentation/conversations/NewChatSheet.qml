pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Conversations

// The list's new-chat sheet: four entries and the direct contacts. It starts at 60 % of the
// page (30 % without contacts); dragging its handle or scrolling its list raises it to 85 %.
Popup {
    id: sheet

    property NewChatSheetModel model
    property real fraction: 0.6
    signal createChannelAsked()

    objectName: "newChatSheet"
    modal: true
    focus: true
    padding: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height * sheet.fraction : 0
    x: 0
    y: parent ? parent.height - sheet.height : 0
    // Opened from the keyboard, the keys start on its first entry with the ring.
    property bool openedByKeys: false
    onAboutToShow: {
        sheet.fraction = sheet.model ? sheet.model.initialHeight : 0.6
        sheet.openedByKeys = KeyboardFocus.keyboard
    }
    onOpened: KeyboardFocus.enter(scroller, null, sheet.openedByKeys)
    onClosed: KeyboardFocus.forget(scroller)

    function grow(pixels: real) {
        if (!sheet.parent || !sheet.model)
            return
        const next = sheet.fraction + pixels / sheet.parent.height
        sheet.fraction = Math.max(sheet.model.initialHeight, Math.min(sheet.model.maxHeight, next))
    }

    background: Rectangle {
        color: AppColors.surface
        radius: 16
        Rectangle { // square bottom corners
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 16
            color: AppColors.surface
        }
    }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.5) }

    component Entry: AppItemDelegate {
        id: entry
        property string iconName
        property color tint
        Layout.fillWidth: true
        implicitHeight: 60
        contentItem: RowLayout {
            spacing: 16
            Rectangle {
                implicitWidth: 40
                implicitHeight: 40
                radius: 20
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Qt.lighter(entry.tint, 1.15) }
                    GradientStop { position: 0.5; color: entry.tint }
                    GradientStop { position: 1; color: Qt.darker(entry.tint, 1.33) }
                }
                AppIcon { anchors.centerIn: parent; name: entry.iconName; size: 20; color: "white" }
            }
            AppText {
                Layout.fillWidth: true
                text: entry.text
                textFormat: Text.PlainText
                font.pixelSize: 15
                color: AppColors.textPrimary
            }
        }
    }

    contentItem: Flickable {
        id: scroller
        objectName: "newChatContacts"
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        // Scrolling the list first raises the sheet.
        onContentYChanged: {
            if (scroller.contentY > 0 && sheet.model && sheet.fraction < sheet.model.maxHeight) {
                sheet.grow(scroller.contentY)
                scroller.contentY = 0
            }
        }

        ColumnLayout {
            id: column
            // A menu: the arrows move between the entries and the contacts.
            readonly property bool menuKeys: true
            width: scroller.width
            spacing: 0
            Item {
                Layout.fillWidth: true
                implicitHeight: 24
                Rectangle {
                    anchors.centerIn: parent
                    width: 40
                    height: 4
                    radius: 2
                    color: AppColors.alpha(AppColors.textSecondary, 40)
                }
                DragHandler {
                    id: drag
                    property real last: 0
                    target: null
                    xAxis.enabled: false
                    onActiveChanged: drag.last = 0
                    onTranslationChanged: {
                        sheet.grow(-(drag.translation.y - drag.last))
                        drag.last = drag.translation.y
                    }
                }
            }
            Entry {
                objectName: "newChatEntry"
                text: L10n.newChat
                iconName: "person_add"
                tint: "#22D3EE"
                onClicked: { sheet.close(); sheet.model.openUserSearch() }
            }
            Entry {
                objectName: "newGroupEntry"
                text: L10n.newGroup
                iconName: "group_add"
                tint: "#34D399"
                onClicked: { sheet.close(); sheet.model.openCreateGroup() }
            }
            Entry {
                objectName: "createChannelEntry"
                text: L10n.messengerCreateChannel
                iconName: "campaign"
                tint: "#A855F7"
                onClicked: { sheet.close(); sheet.createChannelAsked() }
            }
            Entry {
                objectName: "findChannelEntry"
                text: L10n.channelsDiscover
                iconName: "explore"
                tint: "#F59E0B"
                onClicked: { sheet.close(); sheet.model.openChannelDirectory() }
            }
            AppText {
                objectName: "newChatContactsLabel"
                visible: sheet.model ? sheet.model.hasContacts : false
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.topMargin: 12
                Layout.bottomMargin: 4
                text: L10n.convContactsLabel
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: AppColors.textSecondary
            }
            LayoutRepeater {
                model: sheet.model ? sheet.model.contacts : []
                delegate: PersonRow {
                    id: contact
                    required property var modelData
                    objectName: "newChatContact_" + contact.modelData.id
                    Layout.fillWidth: true
                    implicitHeight: 56
                    avatarUrl: contact.modelData.avatarUrl
                    letter: contact.modelData.letter
                    title: contact.modelData.name
                    onTapped: { sheet.close(); sheet.model.openContact(contact.modelData.id) }
                }
            }
        }
    }
}
