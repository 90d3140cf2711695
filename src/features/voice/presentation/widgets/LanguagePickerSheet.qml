pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Voice

// Choosing the language the translator renders the call into; a tap closes the sheet.
AppBottomSheet {
    id: sheet
    objectName: "languagePickerSheet"

    required property TranslatorLanguageModel languages

    openFraction: 0.7
    minFraction: 0.4
    maxFraction: 0.9
    onOpened: field.text = ""

    contentItem: ColumnLayout {
        spacing: 12
        AppText {
            Layout.fillWidth: true
            text: L10n.voiceTranslateTo
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        TextField {
            id: field
            objectName: "languageSearchField"
            Layout.fillWidth: true
            placeholderText: L10n.voiceSearchLanguage
            leftPadding: 40
            onTextChanged: sheet.languages.query = field.text
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                x: 12
                name: "search"
                size: 20
                color: AppColors.textSecondary
            }
        }
        AppItemDelegate {
            objectName: "languageTurnOff"
            visible: sheet.languages.showTurnOff
            Layout.fillWidth: true
            onClicked: {
                sheet.close()
                sheet.languages.chooseTurnOff()
            }
            contentItem: RowLayout {
                spacing: 12
                AppIcon { name: "translate"; color: AppColors.error }
                AppText {
                    Layout.fillWidth: true
                    text: L10n.voiceTurnOffTranslation
                    color: AppColors.error
                }
            }
        }
        Rectangle {
            visible: sheet.languages.showTurnOff
            Layout.fillWidth: true
            implicitHeight: 1
            color: AppColors.border
        }
        ListView {
            objectName: "languageList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: sheet.languages
            delegate: AppItemDelegate {
                id: entry
                required property string code
                required property string name
                required property bool current
                objectName: "language_" + entry.code
                width: ListView.view.width
                highlighted: entry.current
                background: Rectangle {
                    radius: 10
                    color: entry.current ? AppColors.alpha(AppColors.primary, 15) : "transparent"
                }
                onClicked: {
                    sheet.close()
                    sheet.languages.choose(entry.code)
                }
                contentItem: RowLayout {
                    spacing: 12
                    AppIcon {
                        name: "language"
                        color: entry.current ? AppColors.primary : AppColors.textSecondary
                    }
                    AppText {
                        Layout.fillWidth: true
                        text: entry.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 15
                        color: entry.current ? AppColors.primary : AppColors.textPrimary
                    }
                    AppIcon {
                        visible: entry.current
                        name: "check"
                        color: AppColors.primary
                    }
                }
            }
        }
    }
}
