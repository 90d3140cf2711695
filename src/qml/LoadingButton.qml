import QtQuick
import QtQuick.Controls
import OrvelId.Theme

// A filled button that shows a spinner while busy. Live only when not loading and a press
// has somewhere to go (`actionable`); pressing it then emits `activated`. Live: the primary
// gradient with a primary glow; otherwise primary at 30 % without either. While busy it stays
// enabled and a press does nothing: the keyboard stays on it (a disabled control loses the
// focus to the next one, where Enter would act on something else).
Button {
    id: control

    property string label
    property bool isLoading: false
    // Whether the caller handles a press (the "no callback" case is false).
    property bool actionable: true
    signal activated()

    readonly property bool live: !control.isLoading && control.actionable

    text: control.label
    enabled: control.live || control.isLoading
    implicitHeight: 52
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    implicitWidth: Math.max(160, contentItem.implicitWidth + 48)
    hoverEnabled: true
    font.family: "Inter"
    font.pixelSize: 16
    font.weight: Font.DemiBold
    font.capitalization: Font.MixedCase
    onClicked: if (control.live) control.activated()
    // Enter presses a focused button, as Space does.
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    contentItem: Item {
        implicitWidth: labelText.implicitWidth
        implicitHeight: 20
        Text {
            id: labelText
            anchors.fill: parent
            visible: !control.isLoading
            text: control.label
            textFormat: Text.PlainText
            font: control.font
            color: "white"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        Spinner {
            objectName: "loadingSpinner"
            anchors.centerIn: parent
            visible: control.isLoading
            running: control.isLoading
            width: 20
            height: 20
            strokeWidth: 2
            color: "white"
        }
    }
    background: Item {
        BoxShadow {
            anchors.fill: parent
            visible: control.live && Effects.available(this)
            boxRadius: 12
            blur: 16
            offsetY: 4
            color: AppColors.alpha(AppColors.primary, 45)
        }
        GradientBox {
            anchors.fill: parent
            visible: control.live
            radius: 12
            appGradient: AppColors.primaryGradient
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: control.live ? (control.down ? Qt.rgba(1, 1, 1, 0.16)
                                                : control.hovered ? Qt.rgba(1, 1, 1, 0.08) : "transparent")
                                : AppColors.alpha(AppColors.primary, 30)
            border.width: 1
            border.color: AppColors.theme.filledButtonOutline
        }
    }
}
