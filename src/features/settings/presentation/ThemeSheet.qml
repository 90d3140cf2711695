pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// Light, dark or the system's theme; the choice applies at once.
AppBottomSheet {
    id: sheet
    objectName: "themeSheet"

    property var model

    // The keys start at the theme in use.
    onAboutToShow: {
        const at = ["light", "dark", "system"].indexOf(sheet.model ? sheet.model.themeMode : "")
        sheet.initialFocus = themeRows.itemAt(Math.max(0, at))
    }

    contentItem: ColumnLayout {
        // A menu: the arrows move between the three themes.
        readonly property bool menuKeys: true
        spacing: 4
        AppText {
            Layout.bottomMargin: 12
            text: L10n.appearanceSelect
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        LayoutRepeater {
            id: themeRows
            model: [
                { value: "light", icon: "light_mode", label: L10n.themeLight },
                { value: "dark", icon: "dark_mode", label: L10n.themeDark },
                { value: "system", icon: "phone_android", label: L10n.themeSystem }
            ]
            delegate: AppItemDelegate {
                id: themeRow
                required property var modelData
                objectName: "theme:" + themeRow.modelData.value
                readonly property bool ticked: !!sheet.model
                                               && sheet.model.themeMode === themeRow.modelData.value
                Layout.fillWidth: true
                contentItem: RowLayout {
                    spacing: 14
                    AppIcon { name: themeRow.modelData.icon; size: 22; color: AppColors.textSecondary }
                    AppText { Layout.fillWidth: true; text: themeRow.modelData.label }
                    AppIcon {
                        visible: themeRow.ticked
                        name: "check"
                        size: 22
                        color: AppColors.primary
                    }
                }
                onClicked: {
                    sheet.close()
                    sheet.model.selectTheme(themeRow.modelData.value)
                }
            }
        }
    }
}
