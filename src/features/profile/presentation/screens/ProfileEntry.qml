pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// One entry card of the profile page: icon, title (with an optional badge), a line and a
// chevron.
GlassCard {
    id: entry
    property string icon
    property string title
    property string subtitle
    property string badge
    signal clicked()

    Layout.fillWidth: true
    contentItem: RowLayout {
        spacing: 14
        Rectangle {
            implicitWidth: 40
            implicitHeight: 40
            radius: 12
            color: AppColors.alpha(AppColors.primary, 14)
            AppIcon { anchors.centerIn: parent; name: entry.icon; size: 22; color: AppColors.primary }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            RowLayout {
                spacing: 8
                AppText {
                    text: entry.title
                    textFormat: Text.PlainText
                    font.weight: Font.DemiBold
                    color: AppColors.textPrimary
                }
                Rectangle {
                    visible: entry.badge.length > 0
                    implicitWidth: badgeText.implicitWidth + 12
                    implicitHeight: badgeText.implicitHeight + 4
                    radius: 8
                    color: AppColors.alpha(AppColors.success, 18)
                    AppText {
                        id: badgeText
                        anchors.centerIn: parent
                        text: entry.badge
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        font.weight: Font.Bold
                        color: AppColors.success
                    }
                }
            }
            AppText {
                Layout.fillWidth: true
                text: entry.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 12
                color: AppColors.textSecondary
            }
        }
        AppIcon { name: "chevron_right"; size: 20; color: AppColors.textSecondary }
    }
    // Over the whole card, padding included.
    MouseArea {
        activeFocusOnTab: true
        Keys.onSpacePressed: entry.clicked()
        Keys.onReturnPressed: entry.clicked()
        parent: entry
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: entry.clicked()
    }
}
