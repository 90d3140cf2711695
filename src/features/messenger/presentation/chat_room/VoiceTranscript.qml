pragma ComponentBehavior: Bound

import QtQuick
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Messenger

// The line under a voice message: an offer to transcribe, the progress, or the transcript.
AppText {
    id: line

    property string messageId
    // The message metadata's "transcript" (anything but a text counts as none).
    property var metadataTranscript
    property bool isMe
    property ChatRoomController room

    objectName: "voiceTranscript"
    text: transcript.text
    wrapMode: Text.Wrap
    font.pixelSize: 13
    font.italic: transcript.state === VoiceTranscriptController.Busy
                 || transcript.state === VoiceTranscriptController.Empty
    font.underline: transcript.state === VoiceTranscriptController.Offer
    color: transcript.failed && transcript.state === VoiceTranscriptController.Offer
           ? AppColors.error
           : (line.isMe ? Qt.rgba(1, 1, 1, 0.85) : AppColors.textSecondary)

    VoiceTranscriptController {
        id: transcript
        room: line.room
        messageId: line.messageId
        metadataTranscript: line.metadataTranscript
    }
    TapHandler {
        enabled: transcript.state === VoiceTranscriptController.Offer
        onTapped: transcript.run()
    }
}
