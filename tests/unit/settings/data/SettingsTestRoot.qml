import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import OrvelId.Theme

// A window root like the application's: theme colours, Material palette, one page.
Item {
    id: root

    property bool dark: false
    property url page
    // The page's view-model, as its route would hand it over.
    property QtObject viewModel

    Material.theme: AppColors.dark ? Material.Dark : Material.Light
    Material.primary: AppColors.primary
    Material.accent: AppColors.primary
    Material.background: AppColors.background
    Material.foreground: AppColors.textPrimary

    Binding {
        target: AppColors
        property: "dark"
        value: root.dark
    }
    Rectangle {
        anchors.fill: parent
        color: AppColors.background
    }
    Loader {
        id: loader
        objectName: "pageLoader"
        anchors.fill: parent
        Component.onCompleted: loader.setSource(root.page, { viewModel: root.viewModel })
    }
}
