pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Router
import OrvelId.Settings

// Chat wallpapers: none, eight patterns, six pictures. A tap applies at once.
Page {
    id: page
    objectName: "page:WallpaperPickerScreen"

    property RoutePage routePage
    required property WallpaperPickerModel viewModel
    readonly property WallpaperPickerModel picker: page.viewModel

    background: Rectangle { color: AppColors.background }

    header: Item {
        implicitHeight: 56
        ToolButton {
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            visible: !!page.routePage && page.routePage.router.canPop
            contentItem: AppIcon { name: "arrow_back"; size: 22 }
            onClicked: page.routePage.close()
        }
        AppText {
            anchors.centerIn: parent
            text: L10n.settingsWallpaper
            textStyle: "titleLarge"
            font.weight: Font.DemiBold
        }
    }

    GridView {
        id: grid
        objectName: "wallpaperGrid"
        anchors.fill: parent
        anchors.margins: 16
        // Two columns on a narrow page, more where the window is wide.
        readonly property int columns: Math.max(2, Math.floor(width / 200))
        cellWidth: Math.floor(width / columns)
        cellHeight: (cellWidth - 14) / 0.68 + 14
        clip: true
        model: page.picker.tiles
        delegate: Item {
            id: cell
            required property var modelData
            width: grid.cellWidth
            height: grid.cellHeight

            WallpaperTile {
                objectName: "tile:" + (cell.modelData.id || "none")
                width: grid.cellWidth - 14
                height: grid.cellHeight - 14
                selected: page.picker.current === cell.modelData.id
                label: cell.modelData.kind === WallpaperPickerModel.NoWallpaper ? L10n.settingsWallpaperNone : ""
                onTapped: page.picker.select(cell.modelData.id)

                AppIcon {
                    visible: cell.modelData.kind === WallpaperPickerModel.NoWallpaper
                    anchors.centerIn: parent
                    name: "block"
                    size: 32
                    color: AppColors.textSecondary
                }
                ChatWallpaperPainter {
                    visible: cell.modelData.kind === WallpaperPickerModel.Pattern
                    anchors.fill: parent
                    paletteId: cell.modelData.kind === WallpaperPickerModel.Pattern ? cell.modelData.id : ""
                    dark: AppColors.dark
                }
                Image {
                    visible: cell.modelData.kind === WallpaperPickerModel.Picture
                    anchors.fill: parent
                    source: cell.modelData.kind === WallpaperPickerModel.Picture ? cell.modelData.thumb : ""
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
            }
        }
    }
}
