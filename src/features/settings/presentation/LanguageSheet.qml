pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// The 24 interface languages with their flags; the choice applies at once.
AppBottomSheet {
    id: sheet
    objectName: "languageSheet"

    property var model

    height: parent ? parent.height * 0.7 : implicitHeight
    // The keys start at the language in use (with the ring when opened from the keyboard): Up
    // and Down move from it, Enter picks.
    onOpened: {
        const languages = sheet.model ? sheet.model.languages : []
        const at = Math.max(0, languages.findIndex(l => l.code === sheet.model.languageCode))
        list.positionViewAtIndex(at, ListView.Contain)
        const row = list.itemAtIndex(at)
        if (row)
            row.forceActiveFocus(sheet.openedByKeys ? Qt.TabFocusReason : Qt.OtherFocusReason)
    }

    contentItem: ColumnLayout {
        spacing: 8
        AppText {
            Layout.bottomMargin: 8
            text: L10n.languageSelect
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        ListView {
            id: list
            objectName: "languageList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: sheet.model ? sheet.model.languages : []
            delegate: AppItemDelegate {
                id: languageRow
                required property var modelData
                objectName: "language:" + languageRow.modelData.code
                readonly property bool ticked: !!sheet.model
                                               && sheet.model.languageCode === languageRow.modelData.code
                width: list.width
                contentItem: RowLayout {
                    spacing: 14
                    Item {
                        implicitWidth: 34
                        implicitHeight: 26
                        Text {
                            anchors.centerIn: parent
                            visible: AppColors.hasColorEmoji
                            text: languageRow.modelData.flag
                            textFormat: Text.PlainText
                            font.family: "Noto Color Emoji"
                            font.pixelSize: 22
                        }
                        // Without a colour-emoji font the country code stands in for the flag.
                        Rectangle {
                            anchors.centerIn: parent
                            visible: !AppColors.hasColorEmoji
                            width: 30
                            height: 20
                            radius: 4
                            color: AppColors.alpha(AppColors.primary, 15)
                            AppText {
                                anchors.centerIn: parent
                                text: languageRow.modelData.country
                                font.pixelSize: 11
                                font.weight: Font.DemiBold
                                color: AppColors.primary
                            }
                        }
                    }
                    AppText { Layout.fillWidth: true; text: languageRow.modelData.name }
                    AppIcon {
                        visible: languageRow.ticked
                        name: "check"
                        size: 22
                        color: AppColors.primary
                    }
                }
                onClicked: {
                    sheet.close()
                    sheet.model.selectLanguage(languageRow.modelData.code)
                }
            }
        }
    }
}
