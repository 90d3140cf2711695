import QtQuick
import OrvelId.Theme
import OrvelId.Ui

// A row that can be dragged sideways (mouse or touchpad) to run an action: past 40 % of its
// width the action runs and the row slides back. The bands behind it name the actions.
Item {
    id: row

    default property alias content: front.data
    property bool toEndEnabled: true
    property bool toStartEnabled: true
    property string toEndText
    property string toEndIcon
    property color toEndColor: AppColors.primary
    property string toStartText
    property string toStartIcon
    property color toStartColor: "orange"
    readonly property real threshold: row.width * 0.4
    signal swipedToEnd()
    signal swipedToStart()
    signal tapped()
    signal menuRequested()

    implicitHeight: front.implicitHeight
    clip: true

    function settle() {
        if (front.x >= row.threshold && row.toEndEnabled)
            row.swipedToEnd()
        else if (-front.x >= row.threshold && row.toStartEnabled)
            row.swipedToStart()
        back.start()
    }

    Rectangle {
        anchors.fill: parent
        visible: front.x > 0
        color: AppColors.alpha(row.toEndColor, 15)
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            AppIcon { name: row.toEndIcon; size: 22; color: row.toEndColor }
            AppText {
                anchors.verticalCenter: parent.verticalCenter
                text: row.toEndText
                textFormat: Text.PlainText
                color: row.toEndColor
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        visible: front.x < 0
        color: AppColors.alpha(row.toStartColor, 15)
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            AppText {
                anchors.verticalCenter: parent.verticalCenter
                text: row.toStartText
                textFormat: Text.PlainText
                color: row.toStartColor
            }
            AppIcon { name: row.toStartIcon; size: 22; color: row.toStartColor }
        }
    }

    Item {
        id: front
        width: row.width
        height: row.height
        implicitHeight: childrenRect.height
        x: 0
    }
    NumberAnimation { id: back; target: front; property: "x"; to: 0; duration: 180; easing.type: Easing.OutCubic }

    MouseArea {
        id: area
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.PointingHandCursor
        drag.target: front
        drag.axis: Drag.XAxis
        drag.minimumX: row.toStartEnabled ? -row.width : 0
        drag.maximumX: row.toEndEnabled ? row.width : 0
        drag.threshold: 12
        onClicked: (mouse) => {
            if (mouse.button === Qt.RightButton)
                row.menuRequested()
            else if (Math.abs(front.x) < 1)
                row.tapped()
        }
        onPressAndHold: (mouse) => {
            if (mouse.button === Qt.LeftButton && !area.drag.active)
                row.menuRequested()
        }
        onReleased: if (front.x !== 0) row.settle()
        // The keyboard opens the row with Space or Enter and its menu with the menu key.
        activeFocusOnTab: true
        Keys.onSpacePressed: row.tapped()
        Keys.onReturnPressed: row.tapped()
        Keys.onEnterPressed: row.tapped()
        Keys.onMenuPressed: row.menuRequested()
    }
    // Two-finger sideways scrolling on a touchpad moves the row the same way.
    WheelHandler {
        orientation: Qt.Horizontal
        acceptedDevices: PointerDevice.TouchPad
        onWheel: (event) => {
            const dx = event.pixelDelta.x !== 0 ? event.pixelDelta.x : event.angleDelta.x / 4
            let x = front.x + dx
            x = Math.max(row.toStartEnabled ? -row.width : 0, Math.min(row.toEndEnabled ? row.width : 0, x))
            front.x = x
            wheelPause.restart()
        }
    }
    Timer {
        id: wheelPause
        interval: 160
        onTriggered: if (front.x !== 0) row.settle()
    }
}
