pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// The PIN keypad: 1 to 9 in rows of three, then the biometric key (or a gap), 0 and delete.
ColumnLayout {
    id: keyboard

    property bool showBiometric: false
    property bool keysEnabled: true

    signal digit(string value)
    signal deleted()
    signal biometric()

    spacing: 16

    component Key: AbstractButton {
        id: key
        property string glyph
        property string iconName
        property bool plain: false
        implicitWidth: 72
        implicitHeight: 72
        hoverEnabled: true
        focusPolicy: Qt.NoFocus
        background: Rectangle {
            radius: 18
            color: key.plain ? (key.hovered ? AppColors.alpha(AppColors.textPrimary, 6)
                                            : "transparent")
                             : key.down ? AppColors.alpha(AppColors.primary, 25)
                             : key.hovered ? Qt.lighter(AppColors.surface, 1.15) : AppColors.surface
            border.width: key.plain ? 0 : 1
            border.color: AppColors.alpha(AppColors.border, 60)
        }
        contentItem: Item {
            Text {
                anchors.centerIn: parent
                visible: !key.iconName
                text: key.glyph
                textFormat: Text.PlainText
                color: AppColors.textPrimary
                font.family: "Inter"
                font.pixelSize: 28
                font.weight: Font.Medium
            }
            AppIcon {
                anchors.centerIn: parent
                visible: !!key.iconName
                name: key.iconName
                size: 28
                color: AppColors.textSecondary
            }
        }
    }

    LayoutRepeater {
        model: [["1", "2", "3"], ["4", "5", "6"], ["7", "8", "9"]]
        RowLayout {
            id: row
            required property var modelData
            Layout.fillWidth: true
            spacing: 0
            LayoutRepeater {
                model: row.modelData
                Item {
                    id: cell
                    required property string modelData
                    Layout.fillWidth: true
                    implicitWidth: 72
                    implicitHeight: 72
                    Key {
                        objectName: "pinKey" + cell.modelData
                        anchors.centerIn: parent
                        glyph: cell.modelData
                        enabled: keyboard.keysEnabled
                        onClicked: keyboard.digit(cell.modelData)
                    }
                }
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 0
        Item {
            Layout.fillWidth: true
            implicitWidth: 72
            implicitHeight: 72
            Key {
                objectName: "biometricKey"
                anchors.centerIn: parent
                visible: keyboard.showBiometric
                plain: true
                iconName: "fingerprint"
                enabled: keyboard.keysEnabled
                onClicked: keyboard.biometric()
            }
        }
        Item {
            Layout.fillWidth: true
            implicitWidth: 72
            implicitHeight: 72
            Key {
                objectName: "pinKey0"
                anchors.centerIn: parent
                glyph: "0"
                enabled: keyboard.keysEnabled
                onClicked: keyboard.digit("0")
            }
        }
        Item {
            Layout.fillWidth: true
            implicitWidth: 72
            implicitHeight: 72
            Key {
                objectName: "deleteKey"
                anchors.centerIn: parent
                plain: true
                iconName: "backspace"
                enabled: keyboard.keysEnabled
                onClicked: keyboard.deleted()
            }
        }
    }
}
