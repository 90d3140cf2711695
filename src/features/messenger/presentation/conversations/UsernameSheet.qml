import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Conversations

// The nickname sheet: modal over the messenger section only (the window buttons and the
// activity bar stay usable); Esc, clicks outside and drags never close it, a saved nickname
// does.
Item {
    id: sheet

    required property UsernameGate gate

    objectName: "usernameSheet"
    visible: sheet.gate.sheetOpen
    z: 100

    onVisibleChanged: if (visible) field.forceActiveFocus()

    // Takes every click, wheel and key outside the card.
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.5)
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            preventStealing: true
            onWheel: (wheel) => wheel.accepted = true
        }
    }
    Keys.onEscapePressed: (event) => event.accepted = true

    Rectangle {
        objectName: "usernameCard"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: -20
        implicitHeight: content.implicitHeight + 48 + 20
        radius: 20
        color: AppColors.card

        ColumnLayout {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 24
            anchors.topMargin: 12
            spacing: 14

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 40
                implicitHeight: 4
                radius: 2
                color: AppColors.alpha(AppColors.textSecondary, 40)
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Rectangle {
                    implicitWidth: 44
                    implicitHeight: 44
                    radius: 12
                    color: AppColors.alpha(AppColors.primary, 15)
                    AppIcon { anchors.centerIn: parent; name: "alternate_email"; size: 24; color: AppColors.primary }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    AppText {
                        Layout.fillWidth: true
                        text: L10n.convSetNickname
                        textFormat: Text.PlainText
                        font.pixelSize: 18
                        font.bold: true
                        color: AppColors.textPrimary
                    }
                    AppText {
                        Layout.fillWidth: true
                        text: L10n.convNicknameRequired
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        font.pixelSize: 12
                        color: AppColors.textSecondary
                    }
                }
            }
            TextField {
                id: field
                objectName: "nicknameField"
                Layout.fillWidth: true
                placeholderText: "username"
                leftPadding: 34
                color: AppColors.textPrimary
                text: sheet.gate.text
                maximumLength: 64
                onTextEdited: {
                    const clean = sheet.gate.filtered(field.text)
                    if (clean !== field.text) {
                        const at = Math.max(0, field.cursorPosition - (field.text.length - clean.length))
                        field.text = clean
                        field.cursorPosition = at
                    }
                    sheet.gate.edit(clean)
                }
                Keys.onReturnPressed: sheet.gate.save()
                Keys.onEscapePressed: (event) => event.accepted = true
                background: Rectangle {
                    radius: 12
                    color: AppColors.surface
                    border.width: sheet.gate.errorText.length > 0 ? 2 : 1
                    border.color: sheet.gate.errorText.length > 0 ? AppColors.error : AppColors.border
                }
                AppText {
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    text: "@"
                    textFormat: Text.PlainText
                    font.bold: true
                    color: AppColors.primary
                }
            }
            AppText {
                objectName: "nicknameError"
                Layout.fillWidth: true
                visible: sheet.gate.errorText.length > 0
                text: sheet.gate.errorText
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: AppColors.error
            }
            AppText {
                Layout.fillWidth: true
                text: L10n.convNicknameRules
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: AppColors.textSecondary
            }
            Rectangle {
                id: saveButton
                objectName: "nicknameSaveButton"
                Layout.fillWidth: true
                implicitHeight: 48
                radius: 12
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: AppColors.primary }
                    GradientStop { position: 1; color: AppColors.primaryDark }
                }
                signal clicked()
                onClicked: if (!sheet.gate.saving) sheet.gate.save()
                Spinner {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    visible: sheet.gate.saving
                    running: visible
                }
                AppText {
                    anchors.centerIn: parent
                    visible: !sheet.gate.saving
                    text: L10n.save
                    textFormat: Text.PlainText
                    font.bold: true
                    color: "white"
                }
                TapArea {
                    anchors.fill: parent
                    cursorShape: sheet.gate.saving ? Qt.ArrowCursor : Qt.PointingHandCursor
                    onActivated: saveButton.clicked()
                }
            }
        }
    }
}
