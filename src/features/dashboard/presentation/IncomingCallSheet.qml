import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Dashboard
import OrvelId.L10n
import OrvelId.Theme
import OrvelId.Ui

// The incoming-call sheet at the bottom of the window: caller, decline and accept. Only its
// buttons (or the invitation's withdrawal) close it: not a click outside it, not Esc. Neither
// answer can be undone, so the keyboard starts on the sheet itself, where Enter answers
// nothing (the person may have been typing); Tab reaches Decline, then Accept.
Popup {
    id: sheet
    objectName: "incomingCallSheet"

    property string callerName
    property string callerAvatar
    property string roomName
    // The shell's controller; null once that shell is gone.
    property DesktopShellController controller

    component AnswerButton: ColumnLayout {
        id: answerButton

        property string icon
        property color fill
        property string label
        signal tapped()

        spacing: 8

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 64
            height: 64
            radius: 32
            color: answerTap.containsMouse ? Qt.lighter(answerButton.fill, 1.1)
                                           : answerButton.fill
            AppIcon {
                anchors.centerIn: parent
                name: answerButton.icon
                size: 28
                color: "white"
            }
            // Tab reaches it, Enter or Space answers.
            TapArea {
                id: answerTap
                objectName: answerButton.objectName + "Tap"
                anchors.fill: parent
                hoverEnabled: true
                Accessible.role: Accessible.Button
                Accessible.name: answerButton.label
                onActivated: answerButton.tapped()
            }
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: answerButton.label
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: AppColors.textSecondary
        }
    }

    function answer(accepted) {
        if (!sheet.controller)
            sheet.close()
        else if (accepted)
            sheet.controller.accept(sheet)
        else
            sheet.controller.decline(sheet)
    }

    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    width: parent ? Math.min(parent.width, 640) : 640
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 0
    topPadding: 24
    leftPadding: 24
    rightPadding: 24
    bottomPadding: 16

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: 20
            color: AppColors.card
        }
        // Only the top corners are rounded.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 20
            color: AppColors.card
        }
    }

    enter: Transition {
        NumberAnimation { property: "y"; from: sheet.parent ? sheet.parent.height : 0
                          duration: 200; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; to: 0; duration: 120 }
    }

    onClosed: sheet.destroy()

    contentItem: ColumnLayout {
        spacing: 0

        AppIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "call_rounded"
            size: 48
            color: AppColors.primary
        }
        Item { Layout.preferredHeight: 12 }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: L10n.dashboardIncomingCall
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: AppColors.textSecondary
        }
        Item { Layout.preferredHeight: 4 }
        Label {
            objectName: "callerName"
            Layout.fillWidth: true
            text: sheet.callerName
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 22
            font.bold: true
            color: AppColors.textPrimary
        }
        Item { Layout.preferredHeight: 32 }
        RowLayout {
            Layout.fillWidth: true
            spacing: 0

            Item { Layout.fillWidth: true }
            AnswerButton {
                objectName: "declineButton"
                icon: "call_end_rounded"
                fill: AppColors.error
                label: L10n.dashboardDecline
                onTapped: sheet.answer(false)
            }
            Item { Layout.fillWidth: true }
            AnswerButton {
                objectName: "acceptButton"
                icon: "call_rounded"
                fill: "#4CAF50"
                label: L10n.dashboardAccept
                onTapped: sheet.answer(true)
            }
            Item { Layout.fillWidth: true }
        }
        Item { Layout.preferredHeight: 16 }
    }
}
