pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import OrvelId.Theme
import OrvelId.Ui

// A round action button filled with a diagonal gradient of `colors`, with a soft shadow in
// the first colour and a white icon.
AbstractButton {
    id: fab

    // Names the button among the page's shared elements.
    property string tag
    property string iconName
    property var colors: ["#EC4899", "#8B5CF6"]
    property bool small: false

    readonly property real diameter: fab.small ? 44 : 56

    objectName: "fab_" + fab.tag
    implicitWidth: fab.diameter
    implicitHeight: fab.diameter
    hoverEnabled: true

    background: Item {
        BoxShadow {
            anchors.fill: parent
            boxRadius: fab.diameter / 2
            blur: fab.small ? 12 : 18
            offsetY: 4
            color: AppColors.alpha(fab.colors[0], 50)
        }
        GradientBox {
            anchors.fill: parent
            radius: fab.diameter / 2
            appGradient: ({ start: fab.colors[0], end: fab.colors[fab.colors.length - 1],
                            from: Qt.point(0, 0), to: Qt.point(1, 1) })
        }
    }
    contentItem: AppIcon {
        name: fab.iconName
        size: fab.small ? 20 : 26
        color: "white"
    }
}
