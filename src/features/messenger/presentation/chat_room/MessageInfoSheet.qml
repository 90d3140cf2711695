pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// Who read an own message (latest first) and who reacted to it.
AppBottomSheet {
    id: sheet
    objectName: "messageInfoSheet"

    property var info: ({})

    interactive: sheet.opened
    padding: 0
    topPadding: 24
    bottomPadding: 16

    component Section: AppText {
        Layout.leftMargin: 20
        Layout.topMargin: 8
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: AppColors.textSecondary
    }
    component Placeholder: AppText {
        Layout.leftMargin: 20
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.italic: true
        color: AppColors.textSecondary
    }
    component Person: RowLayout {
        id: person
        required property var modelData
        property bool emoji: false
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        spacing: 12
        Rectangle {
            visible: !person.emoji
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            radius: 16
            color: AppColors.alpha(AppColors.accent, 20)
            CentredText { text: person.modelData.letter; textFormat: Text.PlainText; color: AppColors.accent; font.weight: Font.Bold }
        }
        AppText { visible: person.emoji; text: person.modelData.detail; textFormat: Text.PlainText; font.pixelSize: 20 }
        AppText { Layout.fillWidth: true; text: person.modelData.name; textFormat: Text.PlainText; elide: Text.ElideRight; color: AppColors.textPrimary }
        AppText { visible: !person.emoji; text: person.modelData.detail; textFormat: Text.PlainText; color: AppColors.textSecondary; font.pixelSize: 12 }
    }

    ColumnLayout {
        width: sheet.width
        spacing: 8
        AppText {
            Layout.leftMargin: 20
            text: L10n.messageInfo
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.Bold
            color: AppColors.textPrimary
        }
        Section { text: L10n.readBy }
        Placeholder { objectName: "notReadYet"; visible: (sheet.info.readers ?? []).length === 0; text: L10n.notReadYet }
        LayoutRepeater {
            model: sheet.info.readers ?? []
            delegate: Person { objectName: "reader" }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: AppColors.alpha(AppColors.textSecondary, 20) }
        Section { text: L10n.reactionsLabel }
        Placeholder { visible: (sheet.info.reactions ?? []).length === 0; text: L10n.noReactions }
        LayoutRepeater {
            model: sheet.info.reactions ?? []
            delegate: Person { objectName: "reactor"; emoji: true }
        }
    }
}
