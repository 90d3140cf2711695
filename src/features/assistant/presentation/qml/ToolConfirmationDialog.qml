pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// Asks before the assistant does something in the user's name: the action as the title, what
// it touches line by line, and every text that would leave the device in a framed block of its
// own, so that nothing quoted can pass for the dialog's own words. A long body scrolls, with
// its bar in sight. Only its buttons and Escape close it: `answered(true)` allows,
// `answered(false)` refuses. It opens on Cancel, so a stray Enter never allows.
AppDialog {
    id: dialog
    objectName: "toolConfirmationDialog"

    // Rows of {"label", "text", "quote"}, finished texts of the interface language.
    property var rows: []
    // The body's height before it scrolls.
    readonly property real maxBodyHeight:
        Math.max(160, (dialog.parent ? dialog.parent.height : 640) - 260)

    signal answered(bool allowed)

    asks: true
    closePolicy: Popup.NoAutoClose
    // Escape refuses, as Cancel does (a click outside still does nothing).
    Shortcut {
        sequence: "Esc"
        enabled: dialog.opened
        onActivated: cancelButton.clicked()
    }
    // The body scrolls from the keyboard wherever the focus is.
    Shortcut {
        sequence: "PgDown"
        enabled: dialog.opened
        onActivated: body.scrollBy(body.height * 0.9)
    }
    Shortcut {
        sequence: "PgUp"
        enabled: dialog.opened
        onActivated: body.scrollBy(-body.height * 0.9)
    }
    onOpened: {
        body.contentY = 0
        KeyboardFocus.give(cancelButton, true)
    }
    width: Math.min(480, dialog.parent ? dialog.parent.width - 48 : 480)
    background: Rectangle {
        radius: 20
        color: AppColors.card
    }

    header: AppText {
        objectName: "toolConfirmationTitle"
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: dialog.title
        color: AppColors.textPrimary
        font.pixelSize: 20
        font.weight: Font.DemiBold
    }

    contentItem: Flickable {
        id: body
        objectName: "toolConfirmationBody"
        // The room the bar takes, kept whether it shows or not: were the text's width to follow
        // the bar, it would follow the text's height, which follows its width, and a question
        // could be laid out in a loop that Qt stops half-way (rows drawn over each other).
        readonly property real barRoom: 12
        implicitHeight: Math.min(column.height, dialog.maxBodyHeight)
        contentWidth: width
        contentHeight: column.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // The arrows scroll once the body has the focus (Tab reaches it).
        activeFocusOnTab: scrollBar.visible
        Keys.onUpPressed: body.scrollBy(-40)
        Keys.onDownPressed: body.scrollBy(40)
        function scrollBy(dy) {
            body.contentY = Math.max(0, Math.min(body.contentHeight - body.height,
                                                 body.contentY + dy))
        }
        ScrollBar.vertical: ScrollBar {
            id: scrollBar
            objectName: "toolConfirmationScrollBar"
            visible: body.contentHeight > body.height + 1
            policy: ScrollBar.AlwaysOn
        }
        // The focused body shows a frame, so the keyboard user sees where the arrows go.
        Rectangle {
            parent: body
            anchors.fill: parent
            visible: body.activeFocus
            color: "transparent"
            radius: 8
            border.width: 2
            border.color: AppColors.accent
        }

        // Positioners with fixed widths: each text's height follows the dialog's width and
        // nothing else, whatever question came before.
        Column {
            id: column
            width: body.width - body.barRoom
            spacing: 12
            Repeater {
                model: dialog.rows
                delegate: Column {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: "toolConfirmationRow" + row.index
                    width: column.width
                    spacing: 4
                    AppText {
                        objectName: "toolConfirmationLabel" + row.index
                        width: row.width
                        text: row.modelData.label
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: AppColors.textSecondary
                        font.pixelSize: 13
                    }
                    AppText {
                        objectName: "toolConfirmationValue" + row.index
                        visible: !row.modelData.quote
                        width: row.width
                        // Names and values from outside: never markup. A list comes one entry
                        // a line.
                        text: row.modelData.quote ? "" : row.modelData.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: AppColors.textPrimary
                        font.pixelSize: 16
                    }
                    // A quoted text: inside its own tinted frame with a bar down its side.
                    Rectangle {
                        objectName: "toolConfirmationQuote" + row.index
                        visible: row.modelData.quote
                        width: row.width
                        height: quoteText.height + 20
                        radius: 8
                        color: AppColors.alpha(AppColors.accent, 10)
                        border.width: 1
                        border.color: AppColors.alpha(AppColors.accent, 35)
                        Rectangle {
                            width: 4
                            radius: 2
                            anchors.left: parent.left
                            anchors.top: parent.top
                            anchors.bottom: parent.bottom
                            anchors.margins: 4
                            color: AppColors.accent
                        }
                        AppText {
                            id: quoteText
                            objectName: "toolConfirmationQuoteText" + row.index
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.top: parent.top
                            anchors.leftMargin: 16
                            anchors.rightMargin: 10
                            anchors.topMargin: 10
                            text: row.modelData.quote ? row.modelData.text : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: AppColors.textPrimary
                            font.pixelSize: 15
                        }
                    }
                }
            }
        }
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Button {
            id: cancelButton
            objectName: "toolConfirmationCancel"
            Layout.bottomMargin: 20
            Layout.topMargin: 12
            flat: true
            contentItem: AppText {
                text: L10n.cancel
                color: AppColors.textSecondary
                font.pixelSize: 16
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: {
                dialog.answered(false)
                dialog.close()
            }
        }
        Button {
            id: allowButton
            objectName: "toolConfirmationAllow"
            Layout.rightMargin: 20
            Layout.bottomMargin: 20
            Layout.topMargin: 12
            leftPadding: 20
            rightPadding: 20
            topPadding: 10
            bottomPadding: 10
            background: Rectangle {
                radius: 12
                color: AppColors.accent
                border.width: allowButton.activeFocus ? 2 : 0
                border.color: AppColors.textPrimary
            }
            contentItem: AppText {
                text: L10n.assistantConfirmAllow
                color: "white"
                font.pixelSize: 16
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: {
                dialog.answered(true)
                dialog.close()
            }
        }
    }
}
