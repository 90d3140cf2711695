pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Voice

// With more than one line: end the shown call, or all of them.
AppBottomSheet {
    id: endCallSheet
    objectName: "endCallSheet"

    required property VoiceCallController viewModel

    contentItem: Item {
        implicitHeight: endCallSheetColumn.implicitHeight + 52
        ColumnLayout {
            id: endCallSheetColumn
            x: 24
            y: 28
            width: parent.width - 48
            spacing: 4
            AppItemDelegate {
                objectName: "endThisCall"
                Layout.fillWidth: true
                contentItem: RowLayout {
                    spacing: 12
                    AppIcon { name: "call_end"; color: AppColors.error }
                    AppText { Layout.fillWidth: true; text: L10n.voiceEndThisCall }
                }
                onClicked: {
                    endCallSheet.close()
                    endCallSheet.viewModel.hangUp()
                }
            }
            AppItemDelegate {
                objectName: "endAllCalls"
                Layout.fillWidth: true
                contentItem: RowLayout {
                    spacing: 12
                    AppIcon { name: "call_end"; color: AppColors.error }
                    AppText {
                        Layout.fillWidth: true
                        text: L10n.voiceEndAllCalls
                        color: AppColors.error
                        font.weight: Font.DemiBold
                    }
                }
                onClicked: {
                    endCallSheet.close()
                    endCallSheet.viewModel.hangUpAll()
                }
            }
        }
    }
}
