pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.VoiceEnrollment

// Records 20 seconds of the owner's voice and sends it; closes once the sample is stored.
AppBottomSheet {
    id: sheet
    objectName: "ownerEnrollmentSheet"

    property OwnerEnrollmentSheetModel model
    // Whether the sheet ended with a stored sample.
    property bool enrolled: false

    onAboutToShow: sheet.enrolled = false
    onClosed: {
        if (sheet.model)
            sheet.model.dismissed()
    }

    Connections {
        target: sheet.model
        function onCloseRequested(enrolled) {
            sheet.enrolled = enrolled
            sheet.close()
        }
        function onSnack(text) { SnackBar.show(sheet, text, true) }
    }

    contentItem: ColumnLayout {
        spacing: 14
        AppText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: sheet.model ? sheet.model.title : ""
            textStyle: "titleLarge"
            font.weight: Font.DemiBold
        }
        AppText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: sheet.model ? sheet.model.explanation : ""
            color: AppColors.textSecondary
        }
        Item {
            id: stage
            Layout.fillWidth: true
            implicitHeight: 110
            readonly property int kind: sheet.model ? sheet.model.kind : OwnerVoiceView.Idle

            ColumnLayout {
                objectName: "enrollRecording"
                anchors.centerIn: parent
                visible: stage.kind === OwnerVoiceView.Recording
                spacing: 8
                AppIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "mic"
                    size: 56
                    color: AppColors.error
                }
                AppText {
                    objectName: "enrollCounter"
                    Layout.alignment: Qt.AlignHCenter
                    text: sheet.model ? sheet.model.counterText : ""
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                }
            }
            ColumnLayout {
                anchors.centerIn: parent
                visible: stage.kind === OwnerVoiceView.Submitting
                spacing: 10
                Spinner {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 32
                    implicitHeight: 32
                    color: AppColors.primary
                    running: parent.visible
                }
                AppText {
                    Layout.alignment: Qt.AlignHCenter
                    text: sheet.model ? sheet.model.sendingText : ""
                }
            }
            AppText {
                objectName: "enrollFailure"
                anchors.centerIn: parent
                width: stage.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                visible: stage.kind === OwnerVoiceView.Failed
                text: sheet.model ? sheet.model.failureText : ""
                color: AppColors.error
            }
            RoundButton {
                objectName: "enrollMic"
                anchors.centerIn: parent
                visible: stage.kind !== OwnerVoiceView.Recording
                         && stage.kind !== OwnerVoiceView.Submitting
                         && stage.kind !== OwnerVoiceView.Failed
                implicitWidth: 88
                implicitHeight: 88
                contentItem: AppIcon { name: "mic"; size: 44; color: AppColors.primary }
                onClicked: sheet.model.startRecording()
            }
        }
        Button {
            objectName: "enrollCancel"
            Layout.alignment: Qt.AlignHCenter
            flat: true
            text: sheet.model ? sheet.model.cancelText : ""
            onClicked: sheet.model.cancel()
        }
    }
}
