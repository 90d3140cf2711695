import QtQuick
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Desktop

// The section's name centred in a drag area that moves the window (a double click maximises or
// restores it), and the window buttons.
Rectangle {
    id: bar

    required property string title

    implicitHeight: 44
    color: AppColors.surface

    Item {
        id: dragArea
        objectName: "titleDragArea"
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.right: controls.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom

        AppText {
            objectName: "shellTitle"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, dragArea.width)
            text: bar.title
            elide: Text.ElideRight
            textStyle: "titleSmall"
            font.pixelSize: 14
            font.weight: Font.Medium
            lineHeight: 1.0 // centred by its glyphs, not by a taller line box
        }
        TapHandler {
            gesturePolicy: TapHandler.DragThreshold
            onDoubleTapped: DesktopWindow.toggleMaximize()
        }
        DragHandler {
            target: null
            onActiveChanged: {
                if (active)
                    DesktopWindow.startDragging()
            }
        }
    }

    WindowControls {
        id: controls
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: AppColors.theme.divider
    }
}
