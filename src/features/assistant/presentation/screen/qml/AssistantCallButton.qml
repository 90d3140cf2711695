import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// A round control of the assistant's control row with its label below; flat (translucent or
// card fills only on this screen): a thin accent border and a soft accent shadow.
Item {
    id: button

    property string icon
    property string label
    property color fill: AppColors.card
    property color iconColor: AppColors.textSecondary
    signal tapped()

    implicitWidth: Math.max(56, caption.implicitWidth)
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 56
            implicitHeight: 56
            radius: 28
            color: button.fill
            border.width: 1
            border.color: AppColors.alpha(AppColors.accent, 20)
            AppIcon {
                anchors.centerIn: parent
                name: button.icon
                size: 25.2
                color: button.iconColor
            }
        }
        AppText {
            id: caption
            Layout.alignment: Qt.AlignHCenter
            text: button.label
            font.pixelSize: 11
            color: AppColors.textSecondary
        }
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: button.tapped() }
}
