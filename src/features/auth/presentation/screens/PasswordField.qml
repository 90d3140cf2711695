import QtQuick
import QtQuick.Controls
import OrvelId.Ui
import OrvelId.L10n

// A password field with the eye button that shows or hides what was typed.
DesktopTextField {
    id: field

    property bool hidden: true
    property string errorText

    iconName: "lock_outline"
    echoMode: field.hidden ? TextInput.Password : TextInput.Normal
    error: field.errorText.length > 0
    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase

    suffix: ToolButton {
        objectName: "eyeButton"
        implicitWidth: 36
        implicitHeight: 36
        hoverEnabled: true
        // Tab reaches it after the field; a click leaves the focus in the field.
        focusPolicy: Qt.TabFocus
        ToolTip.visible: hovered || visualFocus
        ToolTip.text: field.hidden ? L10n.showPassword : L10n.hidePassword
        onClicked: field.hidden = !field.hidden
        contentItem: AppIcon {
            name: field.hidden ? "visibility" : "visibility_off"
            size: 20
            color: field.mutedColor
        }
    }
}
