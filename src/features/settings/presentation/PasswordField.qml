import QtQuick
import QtQuick.Controls
import OrvelId.Theme
import OrvelId.Ui

// A password field with its leading icon and the eye that shows or hides the text.
TextField {
    id: field

    property string icon
    property bool shown: false

    echoMode: field.shown ? TextInput.Normal : TextInput.Password
    passwordCharacter: "•"
    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
    font.family: "Inter"
    font.pixelSize: 14
    color: AppColors.textPrimary
    placeholderTextColor: AppColors.textSecondary
    leftPadding: 42
    rightPadding: 42
    topPadding: 14
    bottomPadding: 14
    selectByMouse: true

    background: Rectangle {
        radius: 12
        color: AppColors.surface
        border.width: field.activeFocus ? 1.5 : 1
        border.color: field.activeFocus ? AppColors.primary : AppColors.border
    }
    AppIcon {
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        name: field.icon
        size: 18
        color: AppColors.textSecondary
    }
    AppIcon {
        objectName: "eye"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        name: field.shown ? "visibility_off" : "visibility"
        size: 18
        color: AppColors.textSecondary
        // Tab reaches the eye after the field; Space or Enter shows or hides the text.
        TapArea {
            anchors.fill: parent
            anchors.margins: -6
            onActivated: field.shown = !field.shown
        }
    }
}
