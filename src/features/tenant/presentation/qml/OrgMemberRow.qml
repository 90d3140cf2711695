import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// One member: avatar letter, name and e-mail, call button, role pill or role menu.
RowLayout {
    id: row
    required property string memberKey
    required property string displayName
    required property string email
    required property string letter
    required property string roleLabel
    required property int roleTone
    required property int roleIndex
    required property bool roleMenu
    property var offeredRoleLabels: []
    signal roleChosen(int offered)
    signal removeChosen()
    signal callChosen()

    objectName: "member:" + row.memberKey
    spacing: 10

    // One offered role: admin, operator, viewer (1, 2, 3 of the role order), a check mark
    // before the member's own.
    component RoleItem: MenuItem {
        id: item
        property bool current
        contentItem: RowLayout {
            spacing: 8
            AppIcon { name: "check"; size: 16; color: AppColors.primary; opacity: item.current ? 1 : 0 }
            AppText {
                text: item.text
                textFormat: Text.PlainText
                color: item.current ? AppColors.primary : AppColors.textPrimary
            }
        }
    }

    Rectangle {
        Layout.preferredWidth: 36
        Layout.preferredHeight: 36
        radius: 18
        color: AppColors.border
        CentredText {
            text: row.letter
            textFormat: Text.PlainText
            font.weight: Font.Bold
            color: AppColors.textPrimary
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 1
        AppText {
            Layout.fillWidth: true
            text: row.displayName
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 13
            color: AppColors.textPrimary
        }
        AppText {
            Layout.fillWidth: true
            text: row.email
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 11
            color: AppColors.textSecondary
        }
    }
    ToolButton {
        objectName: "callMember"
        onClicked: row.callChosen()
        contentItem: AppIcon { name: "call"; size: 18; color: AppColors.primary }
    }
    OrgRolePill {
        id: pill
        objectName: "memberRole"
        label: row.roleLabel
        tone: OrgPalette.colour(row.roleTone)
        menu: row.roleMenu
        onClicked: roleMenu.popup(pill, 0, pill.height)
    }
    Menu {
        id: roleMenu
        objectName: "memberRoleMenu"
        background: Rectangle { implicitWidth: 180; color: AppColors.card; radius: 8 }
        RoleItem {
            objectName: "roleItem0"
            text: row.offeredRoleLabels[0] ?? ""
            current: row.roleIndex === 1
            onTriggered: row.roleChosen(0)
        }
        RoleItem {
            objectName: "roleItem1"
            text: row.offeredRoleLabels[1] ?? ""
            current: row.roleIndex === 2
            onTriggered: row.roleChosen(1)
        }
        RoleItem {
            objectName: "roleItem2"
            text: row.offeredRoleLabels[2] ?? ""
            current: row.roleIndex === 3
            onTriggered: row.roleChosen(2)
        }
        MenuSeparator {}
        MenuItem {
            objectName: "removeItem"
            onTriggered: row.removeChosen()
            contentItem: RowLayout {
                spacing: 8
                AppIcon { name: "person_remove"; size: 16; color: AppColors.error }
                AppText { text: L10n.delete; textFormat: Text.PlainText; color: AppColors.error }
            }
        }
    }
}
