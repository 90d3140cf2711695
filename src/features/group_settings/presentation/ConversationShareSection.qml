pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.GroupSettings

// A conversation's invite links and its public handle.
ColumnLayout {
    id: section
    objectName: "conversationShareSection"

    // Set once the page knows the conversation may be shared.
    property ConversationShareViewModel vm: null
    visible: !!section.vm
    spacing: 8

    Connections {
        target: section.vm
        function onNotice(text, isError) { SnackBar.show(section, text, isError) }
    }

    AppText {
        text: L10n.inviteLinkTitle
        textFormat: Text.PlainText
        font.weight: Font.DemiBold
        color: AppColors.textPrimary
    }
    LayoutRepeater {
        model: section.vm ? section.vm.invites : []
        delegate: RowLayout {
            id: row
            required property var modelData
            Layout.fillWidth: true
            spacing: 4
            AppText {
                Layout.fillWidth: true
                text: row.modelData.url
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: AppColors.textSecondary
            }
            ToolButton {
                objectName: "inviteCopy"
                onClicked: section.vm.copy(row.modelData.url)
                contentItem: AppIcon { name: "content_copy"; size: 20; color: AppColors.textPrimary }
            }
            ToolButton {
                objectName: "inviteShare"
                onClicked: section.vm.share(row.modelData.url)
                contentItem: AppIcon { name: "share"; size: 20; color: AppColors.textPrimary }
            }
            ToolButton {
                objectName: "inviteRevoke"
                ToolTip.visible: hovered
                ToolTip.text: L10n.inviteLinkRevoke
                onClicked: section.vm.revoke(row.modelData.code)
                contentItem: AppIcon { name: "link_off"; size: 20; color: AppColors.error }
            }
        }
    }
    OutlinedButton {
        objectName: "inviteCreate"
        enabled: !!section.vm && !section.vm.busy
        text: L10n.inviteLinkCreate
        onClicked: section.vm.create()
    }
    AppText {
        Layout.topMargin: 12
        text: L10n.invitePublicName
        textFormat: Text.PlainText
        font.weight: Font.DemiBold
        color: AppColors.textPrimary
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        AppText {
            text: "@"
            textFormat: Text.PlainText
            color: AppColors.textSecondary
        }
        TextField {
            id: handleField
            objectName: "inviteHandleField"
            Layout.fillWidth: true
            text: section.vm ? section.vm.initialHandle : ""
            placeholderText: L10n.invitePublicNameHint
        }
        ToolButton {
            objectName: "inviteHandleSave"
            enabled: !!section.vm && !section.vm.busy
            onClicked: section.vm.saveHandle(handleField.text)
            contentItem: AppIcon { name: "check"; size: 22; color: AppColors.primary }
        }
    }
}
