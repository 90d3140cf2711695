pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.L10n

// Hour and minute, each a two-digit field between its neighbouring values: type the number,
// turn the mouse wheel or press the arrow keys over it, or click a neighbour to take it.
// `picked` gives them.
AppDialog {
    id: picker
    objectName: "timePicker"

    signal picked(int hour, int minute)

    width: 300

    function openAt(hour, minute) {
        hours.value = hour
        minutes.value = minute
        picker.open()
    }

    // A value next to the field; a click takes it.
    component Neighbour: AppText {
        id: neighbour
        required property TimeColumn column
        property int offset: 0
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: neighbour.column.two(neighbour.column.wrap(neighbour.column.value + neighbour.offset))
        textFormat: Text.PlainText
        font.pixelSize: 18
        color: AppColors.textSecondary
        TapHandler { onTapped: neighbour.column.set(neighbour.column.value + neighbour.offset) }
    }

    component TimeColumn: ColumnLayout {
        id: column

        property int value: 0
        property int count: 60
        readonly property alias field: field

        function two(n) { return n < 10 ? "0" + n : String(n) }
        function wrap(n) { return ((n % column.count) + column.count) % column.count }
        function set(n) {
            column.value = column.wrap(n)
            field.text = column.two(column.value)
        }

        onValueChanged: if (!field.activeFocus) field.text = column.two(column.value)
        spacing: 2

        Neighbour { column: column; offset: -1; objectName: column.objectName + "Previous" }
        TextField {
            id: field
            objectName: column.objectName + "Field"
            Layout.preferredWidth: 64
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 26
            font.weight: Font.DemiBold
            color: AppColors.textPrimary
            selectByMouse: true
            maximumLength: 2
            inputMethodHints: Qt.ImhDigitsOnly
            validator: IntValidator { bottom: 0; top: column.count - 1 }
            // Written, not bound: a binding to the value rewrote the text after each digit
            // typed ("3" became "03", and the "0" of "30" found the field full).
            Component.onCompleted: field.text = column.two(column.value)
            onTextEdited: {
                const n = parseInt(field.text, 10)
                if (!isNaN(n) && n < column.count)
                    column.value = n
            }
            onActiveFocusChanged: {
                if (field.activeFocus)
                    field.selectAll()
                else
                    field.text = column.two(column.value)
            }
            Keys.onUpPressed: { column.set(column.value + 1); field.selectAll() }
            Keys.onDownPressed: { column.set(column.value - 1); field.selectAll() }
        }
        Neighbour { column: column; offset: 1; objectName: column.objectName + "Next" }

        WheelHandler {
            acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
            onWheel: event => {
                const steps = event.angleDelta.y > 0 ? -1 : event.angleDelta.y < 0 ? 1 : 0
                column.set(column.value + steps)
            }
        }
    }

    contentItem: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        TimeColumn {
            id: hours
            objectName: "timeHours"
            count: 24
        }
        AppText {
            text: ":"
            textFormat: Text.PlainText
            font.pixelSize: 26
            color: AppColors.textPrimary
        }
        TimeColumn {
            id: minutes
            objectName: "timeMinutes"
            count: 60
        }
        Item { Layout.fillWidth: true }
    }
    footer: DialogActions {
        TextButton {
            objectName: "timeCancel"
            text: L10n.cancel
            onClicked: picker.reject()
        }
        TextButton {
            id: okButton
            objectName: "timeOk"
            text: L10n.dialogOk
            onClicked: picker.accept()
        }
    }
    // Enter in either field takes the time typed.
    defaultButton: okButton
    onOpened: hours.field.forceActiveFocus()
    onAccepted: picker.picked(hours.value, minutes.value)
}
