import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import OrvelId.Router
import OrvelId.Theme

// The root view around the router's pages, as the client has it, with a key handler above the
// pages that records what reaches it and a modal dialog to open over everything.
Item {
    id: root

    required property Router router
    property bool dark: false
    property var reached: []

    width: 1280
    height: 800
    Material.theme: root.dark ? Material.Dark : Material.Light

    Binding {
        target: AppColors
        property: "dark"
        value: root.dark
    }

    Rectangle {
        anchors.fill: parent
        color: AppColors.background
    }

    Keys.onPressed: (event) => {
        const modifierKeys = [Qt.Key_Control, Qt.Key_Shift, Qt.Key_Alt, Qt.Key_Meta]
        if (!modifierKeys.includes(event.key))
            root.reached.push(event.key)
    }

    RouterStackView {
        objectName: "rootNavigator"
        anchors.fill: parent
        pageStack: root.router.rootStack
    }

    Dialog {
        objectName: "dialog"
        modal: true
        anchors.centerIn: parent
        title: "Dialog"
        standardButtons: Dialog.Ok
    }
}
