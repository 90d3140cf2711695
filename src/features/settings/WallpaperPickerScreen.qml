import QtQuick
import QtQuick.Controls
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Settings

// Chat wallpapers: none, eight patterns, six pictures. A tap applies at once.
Page {
    id: page
    objectName: "page:WallpaperPickerScreen"

    property var routePage

    background: Rectangle { color: AppColors.background }

    WallpaperPickerModel { id: picker }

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
        model: picker.tiles
        delegate: Item {
            id: cell
            required property var modelData
            width: grid.cellWidth
            height: grid.cellHeight

            WallpaperTile {
                objectName: "tile:" + (cell.modelData.id || "none")
                width: grid.cellWidth - 14
                height: grid.cellHeight - 14
                selected: picker.current === cell.modelData.id
                label: cell.modelData.kind === "none" ? L10n.settingsWallpaperNone : ""
                onTapped: picker.select(cell.modelData.id)

                AppIcon {
                    visible: cell.modelData.kind === "none"
                    anchors.centerIn: parent
                    name: "block"
                    size: 32
                    color: AppColors.textSecondary
                }
                ChatWallpaperPainter {
                    visible: cell.modelData.kind === "pattern"
                    anchors.fill: parent
                    paletteId: cell.modelData.kind === "pattern" ? cell.modelData.id : ""
                    dark: AppColors.dark
                }
                Image {
                    visible: cell.modelData.kind === "picture"
                    anchors.fill: parent
                    source: cell.modelData.kind === "picture" ? cell.modelData.thumb : ""
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
            }
        }
    }
}
