pragma ComponentBehavior: Bound

import QtQuick
import OrvelId.Theme
import OrvelId.Ui

// The analyst's reply while it is being written, with a blinking cursor after it.
Item {
    id: view

    property string text
    property real maxWidth: 400

    objectName: "analystStreamingBubble"
    implicitWidth: Math.min(view.maxWidth, label.implicitWidth + 30)
    implicitHeight: flow.implicitHeight + 16

    Rectangle {
        anchors.fill: parent
        radius: 18
        color: AppColors.surface
        border.width: 1
        border.color: AppColors.border
    }
    Flow {
        id: flow
        x: 12
        y: 8
        width: view.width - 24
        spacing: 2
        AppText {
            id: label
            width: Math.min(label.implicitWidth, flow.width - 6)
            text: view.text
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: AppColors.textPrimary
        }
        Rectangle {
            id: cursor
            objectName: "analyst-streaming-cursor"
            width: 2
            height: 16
            color: AppColors.textPrimary
            SequentialAnimation on opacity {
                running: view.visible
                loops: Animation.Infinite
                NumberAnimation { from: 0; to: 1; duration: 600 }
                NumberAnimation { from: 1; to: 0; duration: 600 }
            }
        }
    }
}
