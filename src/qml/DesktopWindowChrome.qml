pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import OrvelId.Theme

// The slim strip over the pages outside the shell: dragging it moves the window, a double
// click maximises or restores it, and three buttons minimise, maximise or restore, and close.
Item {
    id: chrome

    readonly property var window: chrome.Window.window
    // Icon and hover colours in the theme's text colour, so the buttons stand out (3:1 at
    // least) on the sign-in pages' backdrops in both themes.
    property color iconColor: AppColors.alpha(AppColors.textPrimary, 85)
    property color hoverColor: AppColors.alpha(AppColors.textPrimary, 12)
    // False for the root view's own strip, which is not a page's.
    property bool pageStrip: true
    readonly property bool countedShown: chrome.pageStrip && chrome.visible && !!chrome.window
    property bool counted: false

    function recount() {
        if (chrome.countedShown === chrome.counted)
            return
        chrome.counted = chrome.countedShown
        WindowChromeState.pageStrips += chrome.counted ? 1 : -1
    }
    onCountedShownChanged: chrome.recount()
    Component.onCompleted: chrome.recount()
    Component.onDestruction: {
        if (chrome.counted)
            WindowChromeState.pageStrips -= 1
    }
    readonly property bool maximized: !!chrome.window
                                      && chrome.window.visibility === Window.Maximized

    function toggleMaximized() {
        if (!chrome.window)
            return
        if (chrome.maximized)
            chrome.window.showNormal()
        else
            chrome.window.showMaximized()
    }

    implicitHeight: 36

    DragHandler {
        target: null
        onActiveChanged: if (active && chrome.window) chrome.window.startSystemMove()
    }
    TapHandler {
        onDoubleTapped: chrome.toggleMaximized()
    }

    component WindowButton: Item {
        id: button

        property string icon
        property color hoverColor: chrome.hoverColor
        signal tapped()

        width: 36
        height: 36
        // Reached by Tab like any other button (a click leaves the focus where it was); Space
        // and Enter press it.
        activeFocusOnTab: true
        Keys.onSpacePressed: button.tapped()
        Keys.onReturnPressed: button.tapped()
        Keys.onEnterPressed: button.tapped()
        Accessible.role: Accessible.Button

        Rectangle {
            anchors.fill: parent
            color: hoverArea.containsMouse ? button.hoverColor : "transparent"
        }
        AppIcon {
            anchors.centerIn: parent
            name: button.icon
            size: 14
            color: chrome.iconColor
        }
        MouseArea {
            id: hoverArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: button.tapped()
        }
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        layoutDirection: Qt.LeftToRight

        WindowButton {
            objectName: "chromeMinimize"
            icon: "remove"
            onTapped: if (chrome.window) chrome.window.showMinimized()
        }
        WindowButton {
            objectName: "chromeMaximize"
            icon: chrome.maximized ? "filter_none" : "crop_square"
            onTapped: chrome.toggleMaximized()
        }
        WindowButton {
            objectName: "chromeClose"
            icon: "close"
            hoverColor: "#F44336"
            onTapped: if (chrome.window) chrome.window.close()
        }
    }
}
