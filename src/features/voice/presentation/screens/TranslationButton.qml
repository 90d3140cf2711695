pragma ComponentBehavior: Bound

import QtQuick
import OrvelId.Theme
import OrvelId.L10n
import OrvelId.Voice

// The listening language of the translation; a tap opens the language sheet.
CallControlButton {
    id: translation
    required property VoiceCallController viewModel
    view: translation.viewModel.view
    objectName: "callTranslation"
    icon: "translate"
    label: translation.viewModel.translationOn && translation.viewModel.listeningLanguage.length > 0
           ? translation.viewModel.listeningLanguage.toUpperCase() : L10n.voiceTranslation
    color: translation.viewModel.translationOn ? CallLook.tint(AppColors.primary, 20) : AppColors.card
    iconColor: translation.viewModel.translationOn ? AppColors.primary : "transparent"
    flat: CallLook.flat(color)
    onTapped: translation.viewModel.showLangPicker()
}
