pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Messenger

// The header while searching: close, the field, and with matches the k/n counter and arrows.
RowLayout {
    id: bar
    objectName: "chatSearchBar"

    required property ChatRoomTools tools

    spacing: 4
    onVisibleChanged: {
        if (bar.visible) {
            field.text = ""
            field.forceActiveFocus()
        } else {
            // A hidden field must not get the keys back when a sheet closes: the page's
            // Escape (leave the room) would never come.
            field.focus = false
        }
    }

    ToolButton {
        objectName: "closeSearch"
        onClicked: bar.tools.exitSearch()
        contentItem: AppIcon { name: "close"; size: 22; color: AppColors.textPrimary }
    }
    TextField {
        id: field
        objectName: "searchField"
        Layout.fillWidth: true
        placeholderText: L10n.messengerSearchInChat
        placeholderTextColor: AppColors.textSecondary
        color: AppColors.textPrimary
        font.pixelSize: 16
        background: Item {}
        onTextChanged: bar.tools.performSearch(field.text)
        Keys.onEscapePressed: bar.tools.exitSearch()
    }
    AppText {
        objectName: "searchCounter"
        visible: bar.tools.searchCounter.length > 0
        text: bar.tools.searchCounter
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: AppColors.textSecondary
    }
    ToolButton {
        objectName: "olderMatch"
        visible: bar.tools.searchCounter.length > 0
        onClicked: bar.tools.olderMatch()
        contentItem: AppIcon { name: "keyboard_arrow_up"; size: 22; color: AppColors.textPrimary }
    }
    ToolButton {
        objectName: "newerMatch"
        visible: bar.tools.searchCounter.length > 0
        onClicked: bar.tools.newerMatch()
        contentItem: AppIcon { name: "keyboard_arrow_down"; size: 22; color: AppColors.textPrimary }
    }
}
