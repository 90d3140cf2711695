pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Messenger

// A poll inside its bubble: the question, one row per option with its votes and bar, and the
// total. A tap on an option votes for it.
ColumnLayout {
    id: view

    property string messageId
    property bool isMe
    property ChatRoomController room

    readonly property color optionColor: view.isMe ? "white" : AppColors.accent
    readonly property color textColor: view.isMe ? "white" : AppColors.textPrimary

    objectName: "pollWidget"
    spacing: 6

    PollController {
        id: poll
        room: view.room
        messageId: view.messageId
    }

    // Until the poll comes, the question row (with a spinner), two empty option rows and the
    // total line hold the place of a two-option poll: the row keeps its height when it comes.
    readonly property bool waiting: poll.loading && !poll.available
    readonly property var placeholderOptions: [{id: "", text: "", count: "", share: 0, votedByMe: false},
                                               {id: "", text: "", count: "", share: 0, votedByMe: false}]

    AppText {
        objectName: "pollUnavailable"
        visible: !poll.loading && !poll.available
        text: L10n.messengerPollUnavailable
        font.pixelSize: 13
        color: view.isMe ? Qt.rgba(1, 1, 1, 0.7) : AppColors.textSecondary
    }
    RowLayout {
        visible: poll.available || view.waiting
        Layout.fillWidth: true
        spacing: 6
        AppIcon { Layout.alignment: Qt.AlignTop; visible: !view.waiting; name: "poll"; size: 18; color: view.optionColor }
        Spinner {
            objectName: "pollSpinner"
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            visible: view.waiting
            running: view.waiting
            color: view.optionColor
        }
        AppText {
            objectName: "pollQuestion"
            Layout.fillWidth: true
            text: poll.question
            wrapMode: Text.Wrap
            font.pixelSize: 14
            font.weight: Font.Bold
            color: view.textColor
        }
    }
    AppText {
        visible: poll.available && poll.isMultiple
        text: L10n.messengerPollMultipleNote
        font.pixelSize: 12
        color: view.isMe ? Qt.rgba(1, 1, 1, 0.7) : AppColors.textSecondary
    }
    // The rows sit in a column of their own: every answer and vote makes them anew, and a
    // Qt Quick layout keeps a removed child until its next polish, so a width change before it
    // (the chat page hidden or shown in the same pass, leaving the chat) crashed the client.
    Column {
        id: optionList
        readonly property real rowHeight: 36
        visible: optionRows.count > 0
        Layout.fillWidth: true
        Layout.minimumWidth: 200
        Layout.preferredWidth: 200
        // Its height at once: a Column measures itself only at its next polish, and the
        // bubble has its whole height the moment the list places it.
        Layout.preferredHeight: optionRows.count * optionList.rowHeight
                                + Math.max(0, optionRows.count - 1) * optionList.spacing
        spacing: view.spacing

        Repeater {
            id: optionRows
            model: poll.available ? poll.options : view.waiting ? view.placeholderOptions : []
            delegate: Rectangle {
                id: option
                required property var modelData
                required property int index
                objectName: "pollOption_" + option.index
                width: optionList.width
                height: optionList.rowHeight
                radius: 8
                clip: true
                color: AppColors.alpha(view.optionColor, 12)
                border.width: option.modelData.votedByMe ? 1.5 : 0
                border.color: view.optionColor

                // The bar follows the window's width, not the bubble's.
                Rectangle {
                    objectName: "pollBar"
                    height: parent.height
                    width: (view.Window.width > 0 ? view.Window.width : 0) * 0.6 * option.modelData.share
                    radius: 8
                    color: AppColors.alpha(view.optionColor, 22)
                }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    spacing: 8
                    AppText {
                        Layout.fillWidth: true
                        text: option.modelData.text
                        font.pixelSize: 14
                        color: view.textColor
                        elide: Text.ElideRight
                    }
                    AppText {
                        text: option.modelData.count
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: view.textColor
                    }
                }
                TapHandler { enabled: poll.available; onTapped: poll.vote(option.modelData.id) }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
            }
        }
    }
    AppText {
        objectName: "pollTotal"
        visible: poll.available || view.waiting
        text: poll.available ? L10n.messengerPollVotes(poll.totalVotes) + L10n.retranslate : ""
        font.pixelSize: 12
        color: view.isMe ? Qt.rgba(1, 1, 1, 0.7) : AppColors.textSecondary
    }
}
