pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// Members that match the "@" being typed; a tap inserts the handle.
Rectangle {
    id: strip
    objectName: "mentionStrip"
    // Rows {userId, username, title, subtitle, letter, avatarUrl}.
    property var candidates: []
    signal picked(string username)

    implicitHeight: Math.min(220, list.contentHeight)
    color: AppColors.card
    Rectangle { width: parent.width; height: 1; color: AppColors.border }

    ListView {
        id: list
        anchors.fill: parent
        clip: true
        model: strip.candidates
        boundsBehavior: Flickable.StopAtBounds
        delegate: AppItemDelegate {
            id: row
            required property var modelData
            width: ListView.view.width
            height: 48
            objectName: "mention_" + row.modelData.username
            onClicked: strip.picked(row.modelData.username)
            contentItem: RowLayout {
                spacing: 10
                Rectangle {
                    Layout.preferredWidth: 32
                    Layout.preferredHeight: 32
                    radius: 16
                    clip: true
                    color: AppColors.alpha(AppColors.accent, 20)
                    CentredText {
                        visible: face.status !== Image.Ready
                        text: row.modelData.letter
                        textFormat: Text.PlainText
                        font.weight: Font.Bold
                        color: AppColors.accent
                    }
                    Image {
                        id: face
                        anchors.fill: parent
                        source: row.modelData.avatarUrl
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    AppText {
                        Layout.fillWidth: true
                        text: row.modelData.title
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        color: AppColors.textPrimary
                        elide: Text.ElideRight
                    }
                    AppText {
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: row.modelData.subtitle
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: AppColors.textSecondary
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }
}
