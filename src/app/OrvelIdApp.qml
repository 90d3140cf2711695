import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import OrvelId.App
import OrvelId.Router

// The root of the view tree: the router's pages in the language and theme of the root scope.
Item {
    id: root
    objectName: "orvelIdApp"

    required property RootScope scope

    anchors.fill: parent
    LayoutMirroring.enabled: root.scope.mirrored
    LayoutMirroring.childrenInherit: true
    Material.theme: root.scope.dark ? Material.Dark : Material.Light

    Rectangle {
        anchors.fill: parent
        color: root.Material.backgroundColor
        Behavior on color {
            ColorAnimation { duration: 200 }
        }
    }

    RouterStackView {
        objectName: "rootNavigator"
        anchors.fill: parent
        pageStack: root.scope.router.rootStack
    }
}
