pragma ComponentBehavior: Bound

import QtQuick
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Voice

// A round control of the call screen: filled with a lit gradient and a glow in strong
// colours, flat with a soft shadow in the card colour or a tint. `active` false disables it.
Item {
    id: control

    property string icon
    property string label
    property color color: AppColors.card
    // Decided by the caller's rules (the card colour, or less than 90 % opaque).
    property bool flat: true
    property bool active: true
    property bool large: false
    property bool compact: false
    // The icon of a flat button; transparent: the primary colour.
    property color iconColor: "transparent"
    // A 10 px green dot on the top-right corner.
    property bool marked: false

    // The call's view state, for the buttons among the controls that hide: a key on the button
    // restarts the hiding as a pointer going down on the controls does.
    property CallViewState view: null

    signal tapped()
    signal longPressed()

    readonly property int diameter: control.large ? 72 : control.compact ? 44 : 56
    readonly property int iconSize: control.large ? 32 : control.compact ? 20 : 24
    readonly property color shownIconColor: !control.active ? AppColors.alpha(AppColors.textSecondary, 40)
        : !control.flat ? "white"
        : control.iconColor.a > 0 ? control.iconColor : AppColors.primary

    implicitWidth: Math.max(control.diameter, control.compact ? 0 : labelText.implicitWidth)
    implicitHeight: control.diameter + (control.compact ? 0 : 8 + labelText.implicitHeight)

    BoxShadow {
        visible: control.flat
        x: circle.x
        y: circle.y
        width: circle.width
        height: circle.height
        boxRadius: circle.radius
        blur: 8
        offsetY: 3
        color: AppColors.alpha(AppColors.primary, 15)
    }
    Rectangle {
        id: circle
        visible: control.flat
        anchors.horizontalCenter: parent.horizontalCenter
        width: control.diameter
        height: control.diameter
        radius: control.diameter / 2
        color: control.color
        border.width: 1
        border.color: AppColors.alpha(AppColors.primary, 20)
    }
    FilledCircleLook {
        visible: !control.flat
        anchors.fill: circle
        color: control.color
        large: control.large
    }
    AppIcon {
        anchors.centerIn: circle
        name: control.icon
        size: control.iconSize
        color: control.shownIconColor
    }
    Rectangle {
        visible: control.marked
        x: circle.x + circle.width - 10
        y: circle.y
        width: 10
        height: 10
        radius: 5
        color: "#22C55E"
    }
    AppText {
        id: labelText
        visible: !control.compact
        anchors.top: circle.bottom
        anchors.topMargin: 8
        anchors.horizontalCenter: parent.horizontalCenter
        text: control.label
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: AppColors.textSecondary
    }
    // Tab reaches it with the ring, Enter or Space acts, the menu key does what a long press
    // does. The keyboard on the button (arriving, any key, acting) counts as a touch of the
    // controls.
    TapArea {
        id: tap
        objectName: control.objectName.length > 0 ? control.objectName + "Tap" : ""
        anchors.fill: parent
        enabled: control.active
        Accessible.role: Accessible.Button
        Accessible.name: control.label
        function touched() {
            if (control.view)
                control.view.touchControls()
        }
        onActivated: {
            tap.touched()
            control.tapped()
        }
        onPressAndHold: control.longPressed()
        onActiveFocusChanged: if (tap.activeFocus) tap.touched()
        Keys.onMenuPressed: control.longPressed()
        Keys.onPressed: (event) => {
            tap.touched()
            event.accepted = false
        }
    }
}
