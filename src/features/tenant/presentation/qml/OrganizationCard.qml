import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// One organisation of the list: avatar, name, status and role pills, chevron.
Rectangle {
    id: card
    required property string tenantId
    required property string name
    required property string letter
    required property color colourA
    required property color colourB
    required property string kybLabel
    required property int kybTone
    required property string roleLabel
    signal activated()

    objectName: "orgCard:" + card.tenantId
    implicitHeight: row.implicitHeight + 28
    radius: 16
    color: AppColors.surface
    border.color: AppColors.alpha(AppColors.border, 60)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 14
        spacing: 14
        Rectangle {
            objectName: "orgAvatar"
            Layout.preferredWidth: 52
            Layout.preferredHeight: 52
            radius: 14
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: card.colourA }
                GradientStop { position: 1; color: card.colourB }
            }
            CentredText {
                text: card.letter
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.Bold
                color: "white"
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            AppText {
                Layout.fillWidth: true
                text: card.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 15
                font.weight: Font.Bold
                color: AppColors.textPrimary
            }
            Flow {
                Layout.fillWidth: true
                spacing: 6
                OrgStatusPill { label: card.kybLabel; tone: OrgPalette.colour(card.kybTone) }
                OrgRolePill { visible: card.roleLabel.length > 0; label: card.roleLabel }
            }
        }
        AppIcon { name: "chevron_right"; size: 22; color: AppColors.textSecondary }
    }
    TapArea {
        anchors.fill: parent
        onActivated: card.activated()
    }
}
