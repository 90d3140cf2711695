pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Voice

// Finding one person to invite into the call; a pick closes the sheet.
AppBottomSheet {
    id: sheet
    objectName: "userSearchSheet"

    required property VoiceCallController controller

    openFraction: 0.7
    minFraction: 0.3
    maxFraction: 0.9
    onOpened: {
        field.text = ""
        field.forceActiveFocus()
    }

    contentItem: ColumnLayout {
        spacing: 12
        AppText {
            Layout.fillWidth: true
            text: L10n.voiceAddParticipant
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        TextField {
            id: field
            objectName: "userSearchField"
            Layout.fillWidth: true
            placeholderText: L10n.voiceSearchNickname
            leftPadding: 40
            onTextChanged: sheet.controller.searchUsers(field.text)
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                x: 12
                name: "search"
                size: 20
                color: AppColors.textSecondary
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Spinner {
                anchors.centerIn: parent
                visible: sheet.controller.userSearchLoading
            }
            ListView {
                objectName: "userSearchResults"
                anchors.fill: parent
                visible: !sheet.controller.userSearchLoading
                clip: true
                model: sheet.controller.userResults
                delegate: AppItemDelegate {
                    id: result
                    required property int index
                    required property var modelData
                    objectName: "userSearchResult_" + result.index
                    width: ListView.view.width
                    onClicked: {
                        sheet.close()
                        sheet.controller.inviteUser(result.index)
                    }
                    contentItem: RowLayout {
                        spacing: 12
                        Rectangle {
                            width: 40
                            height: 40
                            radius: 20
                            color: AppColors.alpha(AppColors.primary, 15)
                            AppIcon { anchors.centerIn: parent; name: "person"; color: AppColors.primary }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            AppText {
                                Layout.fillWidth: true
                                text: result.modelData.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 15
                            }
                            AppText {
                                Layout.fillWidth: true
                                visible: text.length > 0
                                text: result.modelData.subtitle
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 13
                                color: AppColors.textSecondary
                            }
                        }
                    }
                }
            }
        }
    }
}
