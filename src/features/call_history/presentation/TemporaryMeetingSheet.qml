pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.CallHistory

// A new temporary meeting: its link, its password when one was set, and copy, share and enter.
AppBottomSheet {
    id: sheet
    objectName: "temporaryMeetingSheet"

    required property CallHistoryViewModel viewModel
    property string code
    property string link
    property string password

    signal shareRequested(string link, Item anchor)

    function show(code: string, link: string, password: string) {
        sheet.code = code
        sheet.link = link
        sheet.password = password
        sheet.open()
    }

    contentItem: ColumnLayout {
        spacing: 14
        AppText {
            text: L10n.callHistoryTempMeeting
            textFormat: Text.PlainText
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: AppColors.textPrimary
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 44
            radius: 10
            color: AppColors.alpha(AppColors.primary, 8)
            AppText {
                objectName: "temporaryMeetingLink"
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                verticalAlignment: Text.AlignVCenter
                text: sheet.link
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: AppColors.primary
            }
        }
        // The password goes along separately, with a copy of its own.
        RoomPasswordRow {
            objectName: "temporaryMeetingPassword"
            visible: sheet.password.length > 0
            Layout.fillWidth: true
            password: sheet.password
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            CallActionTile {
                objectName: "temporaryMeetingCopy"
                icon: "content_copy"
                label: L10n.callHistoryCopy
                tint: "#06B6D4"
                onActivated: sheet.viewModel.copyLink(sheet.link)
            }
            CallActionTile {
                id: shareTile
                objectName: "temporaryMeetingShare"
                icon: "share"
                label: L10n.callHistoryShare
                tint: "#8B5CF6"
                onActivated: {
                    sheet.close()
                    sheet.shareRequested(sheet.link, shareTile)
                }
            }
            CallActionTile {
                objectName: "temporaryMeetingEnter"
                icon: "videocam"
                label: L10n.callHistoryEnter
                filled: true
                tint: AppColors.primary
                onActivated: {
                    sheet.close()
                    sheet.viewModel.enterTemporaryRoom(sheet.code)
                }
            }
        }
    }
}
