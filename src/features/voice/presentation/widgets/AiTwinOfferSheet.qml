pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Voice

// The offer to leave a message with the callee's AI twin. Only its two buttons close it; the
// controller takes any other way of closing as a refusal.
AppBottomSheet {
    id: sheet
    objectName: "aiTwinOfferSheet"

    required property VoiceCallController controller
    property bool answered: false

    modal: true
    interactive: false
    closePolicy: Popup.NoAutoClose
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.6) }

    onAboutToShow: sheet.answered = false
    onClosed: {
        if (!sheet.answered)
            sheet.controller.answerAiTwinOffer(false)
    }
    function answer(yes: bool) {
        sheet.answered = true
        sheet.controller.answerAiTwinOffer(yes)
        sheet.close()
    }

    contentItem: Item {
        implicitHeight: offerColumn.implicitHeight + 52
        ColumnLayout {
            id: offerColumn
            x: 24
            y: 28
            width: parent.width - 48
            spacing: 12
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 76
                height: 76
                radius: 38
                color: AppColors.alpha(AppColors.primary, 15)
                border.width: 2
                border.color: AppColors.alpha(AppColors.primary, 45)
                AppIcon { anchors.centerIn: parent; name: "smart_toy"; size: 38; color: AppColors.primary }
            }
            AppText {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: L10n.aiTwinOfferTitle
                font.pixelSize: 20
                font.bold: true
            }
            AppText {
                objectName: "aiTwinOfferBody"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: L10n.aiTwinOfferBody(sheet.controller.aiTwinOfferCallee)
                color: AppColors.textSecondary
            }
            FilledButton {
                objectName: "aiTwinOfferAccept"
                Layout.fillWidth: true
                Layout.preferredHeight: 54
                text: "✨ " + L10n.aiTwinOfferAccept
                onClicked: sheet.answer(true)
            }
            Button {
                objectName: "aiTwinOfferKeepWaiting"
                Layout.fillWidth: true
                Layout.preferredHeight: 48
                flat: true
                text: L10n.aiTwinOfferKeepWaiting
                onClicked: sheet.answer(false)
            }
        }
    }
}
