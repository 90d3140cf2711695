pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.L10n

// Hour and minute on two tumblers; `picked` gives them.
AppDialog {
    id: picker
    objectName: "timePicker"

    signal picked(int hour, int minute)

    width: 300

    function openAt(hour, minute) {
        hours.currentIndex = hour
        minutes.currentIndex = minute
        picker.open()
    }

    contentItem: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Tumbler {
            id: hours
            objectName: "timeHours"
            model: 24
            visibleItemCount: 5
            delegate: AppText {
                id: hourText
                required property int index
                required property int modelData
                text: hourText.modelData < 10 ? "0" + hourText.modelData : String(hourText.modelData)
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 20
                color: AppColors.textPrimary
                opacity: 1.0 - Math.abs(Tumbler.displacement) / 3
            }
        }
        AppText { text: ":"; textFormat: Text.PlainText; font.pixelSize: 20; color: AppColors.textPrimary }
        Tumbler {
            id: minutes
            objectName: "timeMinutes"
            model: 60
            visibleItemCount: 5
            delegate: AppText {
                id: minuteText
                required property int index
                required property int modelData
                text: minuteText.modelData < 10 ? "0" + minuteText.modelData : String(minuteText.modelData)
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 20
                color: AppColors.textPrimary
                opacity: 1.0 - Math.abs(Tumbler.displacement) / 3
            }
        }
        Item { Layout.fillWidth: true }
    }
    footer: DialogButtonBox {
        background: null
        Button {
            objectName: "timeCancel"
            text: L10n.cancel
            flat: true
            DialogButtonBox.buttonRole: Dialog.RejectRole
        }
        Button {
            objectName: "timeOk"
            text: L10n.chatSelect
            flat: true
            DialogButtonBox.buttonRole: Dialog.AcceptRole
        }
    }
    onAccepted: picker.picked(hours.currentIndex, minutes.currentIndex)
}
