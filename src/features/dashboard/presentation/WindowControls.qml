import QtQuick
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Desktop

// Minimise, maximise or restore, and close (an ordinary close request: the window's close
// handling hides it to the tray or ends the application); each 46 x 38 px.
Row {
    id: controls

    component ControlButton: Rectangle {
        id: button

        property string icon
        property bool isClose: false
        signal tapped()

        width: 46
        height: 38
        color: !hover.hovered ? "transparent"
                              : button.isClose ? "#F44336"
                                               : AppColors.alpha(AppColors.textPrimary, 8)

        AppIcon {
            anchors.centerIn: parent
            name: button.icon
            size: 14
            color: hover.hovered && button.isClose ? "white" : AppColors.textPrimary
        }
        // Reached by Tab like the buttons of the pages outside the shell; Space or Enter press it.
        TapArea {
            id: hover
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.ArrowCursor
            readonly property bool hovered: hover.containsMouse
            onActivated: button.tapped()
            Accessible.role: Accessible.Button
        }
    }

    ControlButton {
        objectName: "minimizeButton"
        icon: "remove"
        onTapped: DesktopWindow.minimize()
    }
    ControlButton {
        objectName: "maximizeButton"
        icon: "crop_square"
        onTapped: DesktopWindow.toggleMaximize()
    }
    ControlButton {
        objectName: "closeButton"
        icon: "close"
        isClose: true
        onTapped: DesktopWindow.close()
    }
}
