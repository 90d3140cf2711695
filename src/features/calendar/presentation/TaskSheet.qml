pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// A task item of the calendar: its title, start, repeat mark and description, with the two
// things a task allows: mark it done, delete it. The choice leaves after the sheet closed.
AppBottomSheet {
    id: sheet
    objectName: "taskSheet"

    property string taskItemId
    property string taskTitle
    property string startText
    property bool repeats
    property string description

    signal done(string id)
    signal deleteRequested(string id)

    modal: true

    contentItem: ColumnLayout {
        spacing: 12
        RowLayout {
            spacing: 10
            AppIcon { name: "checklist"; size: 22; color: AppColors.accent }
            AppText {
                Layout.fillWidth: true
                text: sheet.taskTitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.weight: Font.Bold
                font.pixelSize: 17
            }
        }
        RowLayout {
            spacing: 6
            AppIcon { name: "schedule"; size: 18; color: AppColors.textSecondary }
            AppText {
                text: sheet.startText
                textFormat: Text.PlainText
                color: AppColors.textSecondary
            }
            AppIcon { visible: sheet.repeats; name: "repeat"; size: 18; color: AppColors.textSecondary }
            AppText {
                visible: sheet.repeats
                text: L10n.calendarRepeatLabel
                textFormat: Text.PlainText
                color: AppColors.textSecondary
            }
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(descriptionText.implicitHeight, 260)
            visible: sheet.description.length > 0
            contentWidth: availableWidth
            AppText {
                id: descriptionText
                width: parent.width
                text: sheet.description
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: AppColors.theme.divider
        }
        AppItemDelegate {
            objectName: "taskSheetDone"
            Layout.fillWidth: true
            onClicked: {
                const id = sheet.taskItemId
                sheet.close()
                sheet.done(id)
            }
            contentItem: RowLayout {
                spacing: 12
                AppIcon { name: "check_circle"; size: 22; color: AppColors.success }
                AppText { text: L10n.calendarTaskMarkDone; textFormat: Text.PlainText }
            }
        }
        AppItemDelegate {
            objectName: "taskSheetDelete"
            Layout.fillWidth: true
            onClicked: {
                const id = sheet.taskItemId
                sheet.close()
                sheet.deleteRequested(id)
            }
            contentItem: RowLayout {
                spacing: 12
                AppIcon { name: "delete"; size: 22; color: AppColors.error }
                AppText { text: L10n.calendarTaskDelete; textFormat: Text.PlainText; color: AppColors.error }
            }
        }
    }
}
