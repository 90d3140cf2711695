pragma ComponentBehavior: Bound

import QtQuick
import OrvelId.Theme
import OrvelId.L10n
import OrvelId.Voice

// Opens and closes the room chat; marked while messages are unread.
CallControlButton {
    id: chat
    required property VoiceCallController viewModel
    view: chat.viewModel.view
    icon: chat.viewModel.chatUnread < 1 ? "chat_bubble_outline" : "mark_unread_chat_alt"
    label: L10n.voiceChat
    color: chat.viewModel.chatOpen ? CallLook.tint(AppColors.primary, 20) : AppColors.card
    iconColor: chat.viewModel.chatUnread >= 1 ? AppColors.primary : "transparent"
    flat: CallLook.flat(color)
    onTapped: chat.viewModel.toggleChat()
}
