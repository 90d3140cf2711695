pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// One person in a list: avatar, name, a line or two below it and whatever the page puts at
// the end (buttons, a badge, a checkbox).
Rectangle {
    id: row

    property string avatarUrl
    property string letter: "?"
    property string title
    property string subtitle
    property color subtitleColor: AppColors.textSecondary
    property int subtitleSize: 12
    property bool tappable: true
    default property alias trailing: trailingRow.data
    signal tapped()

    implicitHeight: Math.max(64, content.implicitHeight + 20)
    color: hover.hovered && row.tappable ? AppColors.alpha(AppColors.overlay, 6) : "transparent"

    HoverHandler { id: hover }
    TapArea {
        anchors.fill: parent
        enabled: row.tappable
        onActivated: row.tapped()
    }
    RowLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 12
        PersonAvatar { url: row.avatarUrl; letter: row.letter }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText {
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
            AppText {
                Layout.fillWidth: true
                visible: row.subtitle.length > 0
                text: row.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: row.subtitleSize
                color: row.subtitleColor
            }
        }
        RowLayout {
            id: trailingRow
            spacing: 8
        }
    }
}
