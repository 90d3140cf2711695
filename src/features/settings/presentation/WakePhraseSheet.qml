pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// The wake phrase: one of the presets or the user's own.
AppBottomSheet {
    id: sheet
    objectName: "wakePhraseSheet"

    property var model

    onAboutToShow: field.text = sheet.model ? sheet.model.customPhraseText() : ""

    contentItem: ColumnLayout {
        spacing: 6
        AppText {
            Layout.bottomMargin: 8
            text: sheet.model ? sheet.model.wakePhraseTitle : ""
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        LayoutRepeater {
            model: sheet.model ? sheet.model.wakePresets : []
            delegate: AppItemDelegate {
                id: presetRow
                required property string modelData
                objectName: "preset:" + presetRow.modelData
                Layout.fillWidth: true
                contentItem: RowLayout {
                    spacing: 14
                    AppIcon { name: "record_voice_over"; size: 22; color: AppColors.textSecondary }
                    AppText { Layout.fillWidth: true; text: presetRow.modelData }
                    AppIcon {
                        objectName: "check"
                        visible: sheet.visible && !!sheet.model
                                 && sheet.model.isPresetChecked(presetRow.modelData)
                                 && sheet.model.wakePhrase.length >= 0
                        name: "check"
                        size: 22
                        color: AppColors.primary
                    }
                }
                onClicked: {
                    sheet.close()
                    sheet.model.choosePresetPhrase(presetRow.modelData)
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 6
            Layout.bottomMargin: 6
            implicitHeight: 1
            color: AppColors.border
        }
        AppText {
            text: sheet.model ? sheet.model.customPhrasePrompt : ""
            font.pixelSize: 13
            color: AppColors.textSecondary
        }
        TextField {
            id: field
            objectName: "customPhrase"
            Layout.fillWidth: true
            font.family: "Inter"
            color: AppColors.textPrimary
            placeholderText: sheet.model ? sheet.model.customPhraseExample : ""
            placeholderTextColor: AppColors.alpha(AppColors.textSecondary, 50)
            rightPadding: 44
            background: Rectangle { radius: 12; color: AppColors.background }
            onAccepted: sheet.submit()
            AppIcon {
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                name: "check_circle"
                size: 24
                color: AppColors.primary
                TapHandler { onTapped: sheet.submit() }
            }
        }
    }

    function submit() {
        const text = field.text
        if (sheet.model && sheet.model.submitCustomPhrase(text))
            sheet.close()
    }
}
