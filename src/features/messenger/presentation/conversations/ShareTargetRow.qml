import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// One conversation the shared files can go to: a lettered avatar in the name's colour, the
// name and the last message, and a send button; a tap chooses it.
Item {
    id: row

    required property string rowId
    required property string title
    required property string letter
    required property color color
    required property string subtitle
    signal chosen()

    implicitHeight: 64

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: hover.hovered ? AppColors.alpha(AppColors.primary, 6) : "transparent"
    }
    HoverHandler { id: hover }
    TapArea {
        anchors.fill: parent
        onActivated: row.chosen()
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 12
        Rectangle {
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            radius: 22
            color: "transparent"
            border.width: 2
            border.color: row.color
            Rectangle {
                anchors.centerIn: parent
                width: 40
                height: 40
                radius: 20
                gradient: Gradient {
                    orientation: Gradient.Vertical
                    GradientStop { position: 0; color: Qt.lighter(row.color, 1.25) }
                    GradientStop { position: 1; color: Qt.darker(row.color, 1.2) }
                }
                Text {
                    anchors.centerIn: parent
                    text: row.letter
                    textFormat: Text.PlainText
                    font.pixelSize: 18
                    font.bold: true
                    color: "white"
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText {
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                color: AppColors.textPrimary
            }
            AppText {
                Layout.fillWidth: true
                visible: row.subtitle.length > 0
                text: row.subtitle
                textFormat: Text.PlainText
                font.pixelSize: 13
                maximumLineCount: 1
                elide: Text.ElideRight
                color: AppColors.textSecondary
            }
        }
        Rectangle {
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            radius: 16
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: AppColors.primary }
                GradientStop { position: 1; color: AppColors.secondary }
            }
            AppIcon { anchors.centerIn: parent; name: "send"; size: 16; color: "white" }
        }
    }
}
