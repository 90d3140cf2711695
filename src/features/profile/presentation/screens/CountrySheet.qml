pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Profile

// The country picker: a search over the table (English, Russian name or code) and the rows
// in table order; the chosen row is marked.
AppBottomSheet {
    id: sheet
    objectName: "countrySheet"

    required property EditProfileViewModel viewModel

    height: parent ? parent.height * 0.7 : implicitHeight
    // What is typed goes into the search at once.
    initialFocus: search

    onAboutToShow: {
        search.text = ""
        sheet.viewModel.countries.filterText = ""
    }

    contentItem: ColumnLayout {
        spacing: 8
        AppText {
            text: L10n.country
            textFormat: Text.PlainText
            textStyle: "titleMedium"
            font.weight: Font.DemiBold
            color: AppColors.textPrimary
        }
        DesktopTextField {
            id: search
            objectName: "countrySearch"
            Layout.fillWidth: true
            iconName: "search"
            hint: L10n.search
            onTextChanged: sheet.viewModel.countries.filterText = text
            // Enter takes the first country the search leaves.
            onAccepted: {
                const first = rows.itemAtIndex(0) as ItemDelegate
                if (first)
                    first.clicked()
            }
        }
        ListView {
            id: rows
            objectName: "countryList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: sheet.viewModel.countries
            delegate: AppItemDelegate {
                id: row
                required property int index
                required property string code
                required property string name
                readonly property bool chosen: row.code === sheet.viewModel.countryCode
                objectName: "country:" + row.code
                width: rows.width
                contentItem: RowLayout {
                    spacing: 8
                    AppText {
                        Layout.fillWidth: true
                        text: row.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.weight: row.chosen ? Font.DemiBold : Font.Normal
                        color: row.chosen ? AppColors.primary : AppColors.textPrimary
                    }
                    AppIcon {
                        visible: row.chosen
                        name: "check"
                        size: 18
                        color: AppColors.primary
                    }
                    AppText {
                        visible: !row.chosen
                        text: row.code
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: AppColors.textSecondary
                    }
                }
                onClicked: {
                    sheet.viewModel.chooseCountry(row.code)
                    sheet.close()
                }
            }
        }
    }
}
