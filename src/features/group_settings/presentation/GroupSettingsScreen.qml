pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.GroupSettings

// A group's details: picture, name, description, members, media entry, mute, the settings of
// privileged members and the way out. Everything shown comes from the messenger state.
Page {
    id: page
    objectName: "groupSettingsScreen"

    property var routePage
    required property GroupSettingsViewModel viewModel
    readonly property GroupSettingsViewModel vm: page.viewModel

    background: Rectangle { color: AppColors.background }

    Connections {
        target: page.vm
        function onNotice(text, isError) { SnackBar.show(page, text, isError) }
    }

    header: ToolBar {
        background: Rectangle { color: AppColors.background }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "groupSettingsBack"
                visible: !!page.routePage
                onClicked: page.routePage.close()
                contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
            }
            AppText {
                Layout.fillWidth: true
                text: L10n.groupInfo
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
        }
    }

    component Card: Rectangle {
        id: card
        default property alias content: column.data
        // A card that opens something: Tab reaches it, Space or Enter opens as a click does.
        property bool tappable: false
        signal tapped()
        Layout.fillWidth: true
        implicitHeight: column.implicitHeight + 24
        radius: 16
        color: AppColors.card
        border.width: 1
        border.color: AppColors.alpha(AppColors.border, 30)
        TapArea {
            anchors.fill: parent
            enabled: card.tappable
            onActivated: card.tapped()
        }
        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 12
            spacing: 4
        }
    }

    component ActionTile: AppItemDelegate {
        id: tile
        property string iconName
        property color iconColor: AppColors.accent
        property string title
        property string subtitle
        property color titleColor: AppColors.textPrimary
        property Item trailing: null
        Layout.fillWidth: true
        background: Rectangle {
            radius: 10
            color: tile.hovered ? AppColors.alpha(AppColors.overlay, 6) : "transparent"
        }
        contentItem: RowLayout {
            spacing: 12
            Rectangle {
                Layout.preferredWidth: 36
                Layout.preferredHeight: 36
                radius: 10
                color: AppColors.alpha(tile.iconColor, 12)
                AppIcon { anchors.centerIn: parent; name: tile.iconName; size: 20; color: tile.iconColor }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                AppText {
                    Layout.fillWidth: true
                    text: tile.title
                    textFormat: Text.PlainText
                    color: tile.titleColor
                    font.pixelSize: 15
                    elide: Text.ElideRight
                }
                AppText {
                    Layout.fillWidth: true
                    visible: tile.subtitle.length > 0
                    text: tile.subtitle
                    textFormat: Text.PlainText
                    color: AppColors.textSecondary
                    font.pixelSize: 12
                    elide: Text.ElideRight
                }
            }
            AppIcon { visible: tile.trailing === null; name: "chevron_right"; size: 20; color: AppColors.textSecondary }
        }
    }

    component SwitchRow: RowLayout {
        id: row
        property string iconName
        property string title
        property string subtitle
        property bool checked
        signal toggled(bool on)
        Layout.fillWidth: true
        Layout.margins: 8
        spacing: 12
        Rectangle {
            Layout.preferredWidth: 36
            Layout.preferredHeight: 36
            radius: 10
            color: AppColors.alpha(AppColors.accent, 12)
            AppIcon { anchors.centerIn: parent; name: row.iconName; size: 20; color: AppColors.accent }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText { Layout.fillWidth: true; text: row.title; textFormat: Text.PlainText; color: AppColors.textPrimary; font.pixelSize: 15; elide: Text.ElideRight }
            AppText { Layout.fillWidth: true; visible: row.subtitle.length > 0; text: row.subtitle; textFormat: Text.PlainText; color: AppColors.textSecondary; font.pixelSize: 12; wrapMode: Text.Wrap }
        }
        Switch {
            checked: row.checked
            onToggled: row.toggled(checked)
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: cards.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: cards
            // Centred on a wide page (the same both ways round in right to left).
            x: Math.round((parent.width - width) / 2)
            y: 16
            width: Math.min(parent.width - 32, 720)
            spacing: 12

            // Header: picture, name and the member count.
            Card {
                Item {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 96
                    Layout.preferredHeight: 96
                    Rectangle {
                        id: picture
                        objectName: "groupPicture"
                        anchors.fill: parent
                        radius: 48
                        clip: true
                        color: AppColors.alpha(AppColors.accent, 15)
                        AppIcon {
                            anchors.centerIn: parent
                            visible: !page.vm.uploading && groupImage.status !== Image.Ready
                            name: "group"
                            size: 44
                            color: AppColors.accent
                        }
                        Image {
                            id: groupImage
                            anchors.fill: parent
                            visible: !page.vm.uploading && status === Image.Ready
                            source: page.vm.avatarUrl
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                        }
                        Spinner {
                            anchors.centerIn: parent
                            visible: page.vm.uploading
                            width: 28
                            height: 28
                            color: AppColors.accent
                        }
                        TapArea {
                            objectName: "groupPictureTap"
                            anchors.fill: parent
                            enabled: page.vm.privileged
                            onActivated: pictureSheet.open()
                        }
                    }
                    Rectangle {
                        visible: page.vm.privileged
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        width: 30
                        height: 30
                        radius: 15
                        color: AppColors.accent
                        AppIcon { anchors.centerIn: parent; name: "photo_camera"; size: 16; color: "white" }
                    }
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 6
                    AppText {
                        objectName: "groupName"
                        text: page.vm.name
                        textFormat: Text.PlainText
                        font.pixelSize: 22
                        font.weight: Font.Bold
                        color: AppColors.textPrimary
                        TapArea {
                            anchors.fill: parent
                            enabled: page.vm.privileged
                            onActivated: nameSheet.openWith(page.vm.name)
                        }
                    }
                    AppIcon { visible: page.vm.privileged; name: "edit"; size: 18; color: AppColors.textSecondary }
                }
                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: countText.implicitWidth + 20
                    implicitHeight: 26
                    radius: 13
                    color: AppColors.alpha(AppColors.accent, 12)
                    AppText {
                        id: countText
                        anchors.centerIn: parent
                        text: L10n.participantsCount(page.vm.memberCount)
                        textFormat: Text.PlainText
                        color: AppColors.accent
                        font.pixelSize: 12
                    }
                }
            }

            // Description.
            Card {
                objectName: "groupDescriptionCard"
                tappable: page.vm.privileged
                onTapped: descriptionSheet.openWith(page.vm.description)
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    AppIcon { name: "info"; size: 20; color: AppColors.accent }
                    AppText {
                        Layout.fillWidth: true
                        text: page.vm.hasDescription ? L10n.groupDescription
                              : page.vm.privileged ? L10n.groupAddDescription : L10n.groupNoDescription
                        textFormat: Text.PlainText
                        color: page.vm.hasDescription ? AppColors.textSecondary : AppColors.textPrimary
                        font.pixelSize: 14
                    }
                    AppIcon {
                        visible: page.vm.privileged
                        name: page.vm.hasDescription ? "edit" : "add"
                        size: 18
                        color: AppColors.textSecondary
                    }
                }
                AppText {
                    objectName: "groupDescriptionText"
                    Layout.fillWidth: true
                    visible: page.vm.hasDescription
                    text: page.vm.description
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppColors.textPrimary
                    font.pixelSize: 15
                }
            }

            // Members.
            Card {
                objectName: "groupMembersCard"
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    AppIcon { name: "group"; size: 20; color: AppColors.accent }
                    AppText {
                        Layout.fillWidth: true
                        text: L10n.groupMembers(page.vm.memberCount)
                        textFormat: Text.PlainText
                        font.weight: Font.DemiBold
                        color: AppColors.textPrimary
                    }
                    Button {
                        objectName: "groupAddMembers"
                        visible: page.vm.privileged
                        flat: true
                        icon.source: ""
                        text: L10n.addMembers
                        onClicked: page.vm.openAddMembers()
                    }
                }
                Repeater {
                    model: page.vm.members
                    delegate: AppItemDelegate {
                        id: member
                        required property string userId
                        required property string rowName
                        required property string sheetName
                        required property string initial
                        required property string avatar
                        required property string handle
                        required property string roleLabel
                        required property string roleColor
                        required property bool opensProfile
                        required property bool canManage
                        required property bool makeAdmin
                        required property bool makeMember
                        objectName: "memberRow:" + member.userId
                        Layout.fillWidth: true
                        hoverEnabled: member.opensProfile
                        onClicked: if (member.opensProfile) page.vm.openMember(member.userId)
                        background: Rectangle {
                            radius: 10
                            color: member.hovered ? AppColors.alpha(AppColors.overlay, 6) : "transparent"
                        }
                        contentItem: RowLayout {
                            spacing: 12
                            Rectangle {
                                Layout.preferredWidth: 42
                                Layout.preferredHeight: 42
                                radius: 21
                                clip: true
                                color: AppColors.alpha(AppColors.accent, 15)
                                CentredText {
                                    visible: memberImage.status !== Image.Ready
                                    text: member.initial
                                    textFormat: Text.PlainText
                                    font.weight: Font.Bold
                                    color: AppColors.accent
                                }
                                Image {
                                    id: memberImage
                                    anchors.fill: parent
                                    visible: status === Image.Ready
                                    source: member.avatar
                                    fillMode: Image.PreserveAspectCrop
                                    asynchronous: true
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 8
                                    // The whole name, elided only where the row has no
                                    // room for it beside the role.
                                    NameText {
                                        objectName: "memberName"
                                        text: member.rowName
                                        font.weight: Font.DemiBold
                                        color: AppColors.textPrimary
                                    }
                                    Rectangle {
                                        implicitWidth: roleText.implicitWidth + 12
                                        implicitHeight: 20
                                        radius: 10
                                        color: AppColors.alpha(member.roleColor, 12)
                                        AppText {
                                            id: roleText
                                            anchors.centerIn: parent
                                            text: member.roleLabel
                                            textFormat: Text.PlainText
                                            color: member.roleColor
                                            font.pixelSize: 11
                                        }
                                    }
                                    Item { Layout.fillWidth: true }
                                }
                                AppText {
                                    visible: member.handle.length > 0
                                    text: member.handle
                                    textFormat: Text.PlainText
                                    color: AppColors.textSecondary
                                    font.pixelSize: 12
                                }
                            }
                            ToolButton {
                                objectName: "memberMore:" + member.userId
                                visible: member.canManage
                                onClicked: roleSheet.openFor(member.userId, member.sheetName, member.makeAdmin, member.makeMember)
                                contentItem: AppIcon { name: "more_vert"; size: 20; color: AppColors.textSecondary }
                            }
                        }
                    }
                }
            }

            // Media and mute.
            Card {
                ActionTile {
                    objectName: "groupMediaRow"
                    iconName: "photo_library"
                    title: L10n.groupMediaAndFiles
                    onClicked: page.vm.openSharedMedia()
                }
                SwitchRow {
                    objectName: "groupMuteRow"
                    iconName: page.vm.muted ? "volume_off" : "volume_up"
                    title: L10n.muteNotifications
                    subtitle: page.vm.muted ? L10n.muted : ""
                    checked: page.vm.muted
                    onToggled: (on) => page.vm.setMuted(on)
                }
            }

            // Settings of privileged members.
            Card {
                objectName: "groupSettingsCard"
                visible: page.vm.privileged
                RowLayout {
                    spacing: 8
                    AppIcon { name: "settings"; size: 20; color: AppColors.accent }
                    AppText { text: L10n.settings; textFormat: Text.PlainText; font.weight: Font.DemiBold; color: AppColors.textPrimary }
                }
                SwitchRow {
                    iconName: "admin_panel_settings"
                    title: L10n.messengerAdminOnly
                    subtitle: L10n.messengerAdminOnlyDesc
                    checked: page.vm.slowMode
                    onToggled: (on) => page.vm.setSlowMode(on)
                }
                SwitchRow {
                    iconName: "forum"
                    title: L10n.messengerTopics
                    subtitle: L10n.messengerTopicsDesc
                    checked: page.vm.topicsEnabled
                    onToggled: (on) => page.vm.setTopicsEnabled(on)
                }
                ActionTile {
                    objectName: "groupAutoDeleteRow"
                    iconName: "timer"
                    title: L10n.messengerAutoDelete
                    subtitle: page.vm.autoDeleteText
                    onClicked: autoDeleteSheet.open()
                }
            }

            // The way out.
            Card {
                ActionTile {
                    objectName: "groupLeaveRow"
                    iconName: "logout"
                    iconColor: "#FF9800"
                    titleColor: "#FF9800"
                    title: L10n.leaveGroup
                    onClicked: leaveSheet.open()
                }
                ActionTile {
                    objectName: "groupDeleteRow"
                    visible: page.vm.isOwner
                    iconName: "delete"
                    iconColor: AppColors.error
                    titleColor: AppColors.error
                    title: L10n.deleteGroup
                    onClicked: deleteSheet.open()
                }
            }
        }
    }

    // Where the new picture comes from.
    AppBottomSheet {
        id: pictureSheet
        objectName: "groupPictureSheet"
        ColumnLayout {
            width: parent.width
            spacing: 16
            AppText { text: page.vm.pictureSheetTitle; textFormat: Text.PlainText; font.pixelSize: 18; font.weight: Font.DemiBold; color: AppColors.textPrimary }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                LayoutRepeater {
                    model: page.vm.cameraAvailable ? ["camera", "gallery"] : ["gallery"]
                    delegate: Rectangle {
                        id: source
                        required property string modelData
                        readonly property color tint: source.modelData === "camera" ? AppColors.accent : "#8B5CF6"
                        objectName: "pictureSource:" + source.modelData
                        Layout.fillWidth: true
                        implicitHeight: 88
                        radius: 14
                        color: AppColors.alpha(source.tint, 12)
                        ColumnLayout {
                            anchors.centerIn: parent
                            AppIcon { Layout.alignment: Qt.AlignHCenter; name: source.modelData === "camera" ? "photo_camera" : "photo_library"; size: 28; color: source.tint }
                            AppText { Layout.alignment: Qt.AlignHCenter; text: source.modelData === "camera" ? L10n.groupCamera : L10n.groupGallery; textFormat: Text.PlainText; color: source.tint }
                        }
                        TapArea {
                            anchors.fill: parent
                            onActivated: {
                                pictureSheet.close()
                                if (source.modelData === "camera")
                                    cameraLoader.active = true
                                else
                                    gallery.open()
                            }
                        }
                    }
                }
            }
        }
    }
    AppFileDialog {
        id: gallery
        objectName: "groupPictureFileDialog"
        host: page
        nameFilters: [L10n.fileDialogImages + " (*.png *.jpg *.jpeg *.webp *.gif *.bmp)"]
        onAccepted: file => page.vm.uploadPictureFile(file)
    }
    Loader {
        id: cameraLoader
        active: false
        source: "GroupCameraCapture.qml"
        onLoaded: {
            const capture = cameraLoader.item as GroupCameraCapture
            capture.captured.connect((image) => {
                cameraLoader.active = false
                page.vm.uploadPicture(image)
            })
        }
    }

    // Editors.
    AppBottomSheet {
        id: nameSheet
        objectName: "groupNameSheet"
        property string original
        function openWith(value) {
            nameSheet.original = value
            nameField.text = value
            nameSheet.open()
            nameField.forceActiveFocus()
        }
        ColumnLayout {
            width: parent.width
            spacing: 12
            AppIcon { Layout.alignment: Qt.AlignHCenter; name: "group"; size: 32; color: AppColors.accent }
            AppText { Layout.alignment: Qt.AlignHCenter; text: L10n.groupNameTitle; textFormat: Text.PlainText; font.pixelSize: 18; font.weight: Font.DemiBold; color: AppColors.textPrimary }
            TextField {
                id: nameField
                objectName: "groupNameField"
                Layout.fillWidth: true
                placeholderText: L10n.groupEnterName
            }
            RowLayout {
                Layout.fillWidth: true
                Button { Layout.fillWidth: true; flat: true; text: L10n.cancel; onClicked: nameSheet.close() }
                Button {
                    objectName: "groupNameSave"
                    Layout.fillWidth: true
                    highlighted: true
                    text: L10n.save
                    onClicked: {
                        page.vm.saveName(nameField.text, nameSheet.original)
                        nameSheet.close()
                    }
                }
            }
        }
    }
    AppBottomSheet {
        id: descriptionSheet
        objectName: "groupDescriptionSheet"
        function openWith(value) {
            descriptionField.text = value
            descriptionSheet.open()
            descriptionField.forceActiveFocus()
        }
        ColumnLayout {
            width: parent.width
            spacing: 12
            AppIcon { Layout.alignment: Qt.AlignHCenter; name: "description"; size: 32; color: AppColors.accent }
            AppText { Layout.alignment: Qt.AlignHCenter; text: L10n.groupDescriptionTitle; textFormat: Text.PlainText; font.pixelSize: 18; font.weight: Font.DemiBold; color: AppColors.textPrimary }
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(descriptionField.implicitHeight, 4 * 22 + 16)
                TextArea {
                    // Tab moves the focus on: this is no code field.
                    Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                    Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                    id: descriptionField
                    objectName: "groupDescriptionField"
                    placeholderText: L10n.groupEnterDescription
                    wrapMode: TextEdit.Wrap
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Button { Layout.fillWidth: true; flat: true; text: L10n.cancel; onClicked: descriptionSheet.close() }
                Button {
                    Layout.fillWidth: true
                    highlighted: true
                    text: L10n.save
                    onClicked: {
                        page.vm.saveDescription(descriptionField.text)
                        descriptionSheet.close()
                    }
                }
            }
        }
    }
    AppBottomSheet {
        id: autoDeleteSheet
        objectName: "groupAutoDeleteSheet"
        ColumnLayout {
            width: parent.width
            spacing: 4
            AppIcon { Layout.alignment: Qt.AlignHCenter; name: "timer"; size: 32; color: AppColors.accent }
            AppText { Layout.alignment: Qt.AlignHCenter; text: L10n.messengerAutoDelete; textFormat: Text.PlainText; font.pixelSize: 18; font.weight: Font.DemiBold; color: AppColors.textPrimary }
            LayoutRepeater {
                model: [0, 7, 30, 90]
                delegate: ActionTile {
                    id: autoOption
                    required property int modelData
                    objectName: "autoDelete:" + autoOption.modelData
                    iconName: autoOption.modelData === 0 ? "timer_off" : "timer"
                    title: autoOption.modelData === 0 ? L10n.messengerAutoDeleteOff
                           : autoOption.modelData === 7 ? L10n.messengerAutoDelete7d
                           : autoOption.modelData === 30 ? L10n.messengerAutoDelete30d : L10n.messengerAutoDelete90d
                    onClicked: {
                        autoDeleteSheet.close()
                        page.vm.setAutoDeleteDays(autoOption.modelData)
                    }
                }
            }
        }
    }

    component Confirmation: AppBottomSheet {
        id: confirm
        property string iconName
        property color tint
        property string title
        property string text
        property string confirmText
        signal confirmed()
        ColumnLayout {
            width: parent.width
            spacing: 12
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 56
                height: 56
                radius: 28
                color: AppColors.alpha(confirm.tint, 15)
                AppIcon { anchors.centerIn: parent; name: confirm.iconName; size: 28; color: confirm.tint }
            }
            AppText { Layout.alignment: Qt.AlignHCenter; text: confirm.title; textFormat: Text.PlainText; font.pixelSize: 18; font.weight: Font.DemiBold; color: AppColors.textPrimary }
            AppText { Layout.fillWidth: true; horizontalAlignment: Text.AlignHCenter; text: confirm.text; textFormat: Text.PlainText; wrapMode: Text.Wrap; color: AppColors.textSecondary }
            RowLayout {
                Layout.fillWidth: true
                Button { Layout.fillWidth: true; flat: true; text: L10n.cancel; onClicked: confirm.close() }
                Button {
                    objectName: confirm.objectName + "Confirm"
                    Layout.fillWidth: true
                    text: confirm.confirmText
                    palette.button: confirm.tint
                    palette.buttonText: "white"
                    onClicked: {
                        confirm.close()
                        confirm.confirmed()
                    }
                }
            }
        }
    }

    Confirmation {
        id: leaveSheet
        objectName: "groupLeaveSheet"
        iconName: "logout"
        tint: "#FF9800"
        title: L10n.leaveGroup
        text: L10n.leaveGroupConfirm
        confirmText: L10n.leaveGroup
        onConfirmed: page.vm.leave()
    }
    Confirmation {
        id: deleteSheet
        objectName: "groupDeleteSheet"
        iconName: "delete"
        tint: AppColors.error
        title: L10n.deleteGroup
        text: L10n.deleteGroupConfirm
        confirmText: L10n.deleteGroup
        onConfirmed: page.vm.deleteGroup()
    }

    // A member's role and removal.
    AppBottomSheet {
        id: roleSheet
        objectName: "memberRoleSheet"
        property string userId
        property string memberName
        property bool offersAdmin
        property bool offersMember
        function openFor(userId, name, admin, member) {
            roleSheet.userId = userId
            roleSheet.memberName = name
            roleSheet.offersAdmin = admin
            roleSheet.offersMember = member
            roleSheet.open()
        }
        ColumnLayout {
            width: parent.width
            spacing: 8
            AppText { text: roleSheet.memberName; textFormat: Text.PlainText; font.pixelSize: 18; font.weight: Font.Bold; color: AppColors.textPrimary }
            AppText { text: L10n.changeRole; textFormat: Text.PlainText; color: AppColors.textSecondary }
            RoleOption {
                objectName: "roleOptionAdmin"
                visible: roleSheet.offersAdmin
                iconName: "shield"
                label: L10n.groupRoleAdmin
                description: "Can manage members and settings"
                tint: "#2196F3"
                onChosen: {
                    roleSheet.close()
                    page.vm.changeRole(roleSheet.userId, "ADMIN")
                }
            }
            RoleOption {
                objectName: "roleOptionMember"
                visible: roleSheet.offersMember
                iconName: "person"
                label: L10n.groupRoleMember
                description: "Regular group member"
                tint: "#9E9E9E"
                onChosen: {
                    roleSheet.close()
                    page.vm.changeRole(roleSheet.userId, "MEMBER")
                }
            }
            RoleOption {
                objectName: "roleOptionRemove"
                iconName: "person_remove"
                label: L10n.removeMember
                tint: AppColors.error
                destructive: true
                onChosen: {
                    roleSheet.close()
                    removeSheet.text = L10n.removeMemberConfirm(roleSheet.memberName)
                    removeSheet.userId = roleSheet.userId
                    removeSheet.open()
                }
            }
        }
    }
    component RoleOption: Rectangle {
        id: roleOption
        property string iconName
        property string label
        property string description
        property color tint
        property bool destructive: false
        signal chosen()
        Layout.fillWidth: true
        implicitHeight: roleOptionRow.implicitHeight + 20
        radius: 12
        color: roleOption.destructive ? AppColors.alpha(roleOption.tint, 8) : AppColors.surface
        border.width: 1
        border.color: roleOption.destructive ? AppColors.alpha(roleOption.tint, 20) : AppColors.alpha(AppColors.border, 30)
        RowLayout {
            id: roleOptionRow
            anchors.fill: parent
            anchors.margins: 10
            spacing: 12
            Rectangle {
                Layout.preferredWidth: 36
                Layout.preferredHeight: 36
                radius: 8
                color: AppColors.alpha(roleOption.tint, 12)
                AppIcon { anchors.centerIn: parent; name: roleOption.iconName; size: 20; color: roleOption.tint }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                AppText { text: roleOption.label; textFormat: Text.PlainText; font.weight: Font.DemiBold; color: roleOption.destructive ? roleOption.tint : AppColors.textPrimary }
                AppText { visible: roleOption.description.length > 0; text: roleOption.description; textFormat: Text.PlainText; color: AppColors.textSecondary; font.pixelSize: 12 }
            }
        }
        TapArea {
            anchors.fill: parent
            onActivated: roleOption.chosen()
        }
    }
    Confirmation {
        id: removeSheet
        objectName: "memberRemoveSheet"
        property string userId
        iconName: "person_remove"
        tint: AppColors.error
        title: L10n.removeMember
        confirmText: L10n.delete
        onConfirmed: page.vm.removeMember(removeSheet.userId)
    }
}
