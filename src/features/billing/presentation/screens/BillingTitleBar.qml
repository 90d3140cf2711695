import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router

// A billing screen's title bar on the background colour, with a back button when the page
// can go back.
ToolBar {
    id: bar

    property RoutePage routePage
    property string title

    background: Rectangle { color: AppColors.background }
    RowLayout {
        anchors.fill: parent
        ToolButton {
            objectName: "backButton"
            visible: !!bar.routePage && bar.routePage.router.canPop
            onClicked: bar.routePage.close()
            contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
        }
        AppText {
            objectName: "screenTitle"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            text: bar.title
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: AppColors.textPrimary
        }
    }
}
