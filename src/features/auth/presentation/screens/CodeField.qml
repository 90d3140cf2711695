import QtQuick
import QtQuick.Controls
import OrvelId.Theme
import OrvelId.Ui

// A six-character code: centred, large and widely spaced. No filter: what the service
// accepts is its own business.
TextField {
    id: field

    horizontalAlignment: TextInput.AlignHCenter
    maximumLength: 6
    placeholderText: "000000"
    placeholderTextColor: AppColors.alpha(AppColors.textSecondary, 50)
    inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
    color: AppColors.textPrimary
    selectionColor: AppColors.alpha(AppColors.primary, 40)
    font.family: "Inter"
    font.pixelSize: 30
    font.weight: Font.DemiBold
    font.letterSpacing: 12
    implicitHeight: 64
    implicitWidth: 320

    background: Rectangle {
        radius: 12
        color: AppColors.alpha(AppColors.card, 60)
        border.width: field.activeFocus ? 2.5 : 1
        border.color: field.activeFocus ? AppColors.primary : AppColors.border
    }
}
