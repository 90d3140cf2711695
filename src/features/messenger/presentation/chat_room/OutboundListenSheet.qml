pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Messenger

// Listening live to a call the calling bot places: connecting, listening (a pulsing
// headphones circle and the business) or the error; the button disconnects. Only the button
// or a drag closes it.
AppBottomSheet {
    id: sheet
    objectName: "outboundListenSheet"
    property OutboundListenSession session: null

    modal: true
    closePolicy: Popup.NoAutoClose
    interactive: visible

    onOpened: {
        if (sheet.session)
            sheet.session.start()
    }
    onClosed: {
        if (sheet.session)
            sheet.session.close()
    }

    contentItem: ColumnLayout {
        spacing: 14
        // Connecting.
        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            visible: !!sheet.session && sheet.session.connecting
            spacing: 10
            BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: parent.visible }
            AppText { Layout.alignment: Qt.AlignHCenter; text: "Подключение к разговору..."; textFormat: Text.PlainText; color: AppColors.textPrimary }
        }
        // Listening.
        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            visible: !!sheet.session && sheet.session.listening
            spacing: 8
            Rectangle {
                id: pulse
                Layout.alignment: Qt.AlignHCenter
                width: 80
                height: 80
                radius: 40
                property real value
                color: AppColors.alpha(AppColors.accent, (0.08 + 0.12 * pulse.value) * 100)
                SequentialAnimation on value {
                    running: sheet.opened
                    loops: Animation.Infinite
                    NumberAnimation { from: 0; to: 1; duration: 900 }
                    NumberAnimation { from: 1; to: 0; duration: 900 }
                }
                AppIcon { anchors.centerIn: parent; name: "headphones"; size: 36; color: AppColors.accent }
            }
            AppText { Layout.alignment: Qt.AlignHCenter; text: "Слушаем разговор"; textFormat: Text.PlainText; color: AppColors.textPrimary }
            AppText {
                Layout.alignment: Qt.AlignHCenter
                text: sheet.session ? sheet.session.businessName : ""
                textFormat: Text.PlainText
                font.weight: Font.Bold
                color: AppColors.textPrimary
            }
        }
        // The error.
        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            visible: !!sheet.session && sheet.session.errorText.length > 0
            spacing: 6
            AppIcon { Layout.alignment: Qt.AlignHCenter; name: "error_outline"; size: 36; color: AppColors.error }
            AppText { Layout.alignment: Qt.AlignHCenter; text: "Ошибка подключения"; textFormat: Text.PlainText; color: AppColors.textPrimary }
            AppText {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: sheet.width - 48
                text: sheet.session ? sheet.session.errorText : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: AppColors.textSecondary
            }
        }
        Button {
            objectName: "listenDisconnect"
            Layout.fillWidth: true
            implicitHeight: 48
            background: Rectangle { radius: 12; color: AppColors.error }
            contentItem: RowLayout {
                spacing: 8
                Item { Layout.fillWidth: true }
                AppIcon { name: "call_end"; size: 20; color: "white" }
                AppText { text: "Отключиться"; textFormat: Text.PlainText; color: "white"; font.weight: Font.DemiBold }
                Item { Layout.fillWidth: true }
            }
            onClicked: sheet.close()
        }
    }
}
