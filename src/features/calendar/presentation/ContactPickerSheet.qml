pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Calendar

// Picks one contact to invite: the user's direct conversations not yet invited, filtered by
// the search text.
AppBottomSheet {
    id: sheet

    required property EventEditorViewModel viewModel
    // Follows the contacts as they load and the participants as they change.
    readonly property var candidates: sheet.viewModel.candidates

    height: parent ? parent.height * 0.6 : 400
    onAboutToShow: searchField.text = ""
    onOpened: searchField.forceActiveFocus()

    contentItem: ColumnLayout {
        spacing: 8
        TextField {
            id: searchField
            objectName: "contactSearch"
            Layout.fillWidth: true
            placeholderText: L10n.calendarSearchContacts
            onTextChanged: sheet.viewModel.contactSearch = text.trim()
            // Down goes on to the contacts found.
            Keys.onDownPressed: {
                const first = KeyboardFocus.firstStopIn(candidateList)
                if (first)
                    first.forceActiveFocus(Qt.TabFocusReason)
            }
        }
        AppText {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: sheet.candidates.length === 0
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: L10n.calendarNoContacts
            textFormat: Text.PlainText
            color: AppColors.textSecondary
        }
        ListView {
            id: candidateList
            objectName: "candidateList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: sheet.candidates.length > 0
            clip: true
            model: sheet.candidates
            delegate: AppItemDelegate {
                id: row
                required property var modelData
                objectName: "candidate_" + row.modelData.userId
                width: ListView.view ? ListView.view.width : 0
                onClicked: {
                    sheet.viewModel.addParticipant(row.modelData.userId)
                    sheet.close()
                }
                contentItem: RowLayout {
                    spacing: 10
                    Rectangle {
                        Layout.preferredWidth: 32
                        Layout.preferredHeight: 32
                        radius: 16
                        color: AppColors.alpha(AppColors.accent, 20)
                        CentredText {
                            text: row.modelData.letter
                            textFormat: Text.PlainText
                            color: AppColors.accent
                        }
                    }
                    AppText {
                        Layout.fillWidth: true
                        text: row.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: AppColors.textPrimary
                    }
                }
            }
        }
    }
}
