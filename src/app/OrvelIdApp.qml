import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import OrvelId.App
import OrvelId.Router
import OrvelId.Theme

// The root of the view tree: the router's pages in the language and theme of the root scope.
Item {
    id: root
    objectName: "orvelIdApp"

    required property RootScope scope

    anchors.fill: parent
    LayoutMirroring.enabled: root.scope.mirrored
    LayoutMirroring.childrenInherit: true
    // The colour set follows the scope's theme and blends over 200 ms when it changes.
    Material.theme: AppColors.dark ? Material.Dark : Material.Light
    Material.primary: AppColors.primary
    Material.accent: AppColors.primary
    Material.background: AppColors.background
    Material.foreground: AppColors.textPrimary

    Binding {
        target: AppColors
        property: "dark"
        value: root.scope.dark
    }
    Binding {
        target: AppColors
        property: "themeMode"
        value: root.scope.themeMode
    }

    Rectangle {
        anchors.fill: parent
        color: AppColors.background
    }

    RouterStackView {
        objectName: "rootNavigator"
        anchors.fill: parent
        pageStack: root.scope.router.rootStack
    }
}
