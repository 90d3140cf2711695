import QtQuick
import QtQuick.Controls
import OrvelId.Theme

// A one-time code field: centred large digits, at most six characters, card fill and a
// primary outline while focused. Other characters than digits are not filtered out.
TextField {
    id: field

    property string label

    maximumLength: 6
    inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
    horizontalAlignment: TextInput.AlignHCenter
    font.family: "Inter"
    font.pixelSize: 28
    font.weight: Font.Bold
    font.letterSpacing: 8
    color: AppColors.textPrimary
    placeholderText: field.label
    placeholderTextColor: AppColors.alpha(AppColors.textSecondary, 50)
    implicitHeight: 64
    background: Rectangle {
        radius: 12
        color: AppColors.card
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? AppColors.primary : AppColors.border
    }
}
