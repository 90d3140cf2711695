import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// A file of the chat; a tap opens it (downloading it first), unless it is downloading. While it
// downloads the size line shows how far it is; after a failure it offers a retry.
Rectangle {
    id: card

    property string name
    property string sizeLabel
    property bool downloading
    property int percent: -1
    property bool failed
    signal tapped()

    implicitWidth: Math.max(160, Math.min(240, line.implicitWidth + 20))
    implicitHeight: line.implicitHeight + 20
    radius: 12
    color: AppColors.alpha(AppColors.surface, 50)
    border.width: 1
    border.color: AppColors.alpha(AppColors.border, 40)

    TapHandler {
        enabled: !card.downloading
        onTapped: card.tapped()
    }
    RowLayout {
        id: line
        x: 10
        y: 10
        width: card.width - 20
        spacing: 10
        AppIcon {
            visible: !card.downloading
            name: "insert_drive_file"
            size: 26
            color: AppColors.primary
        }
        Spinner {
            visible: card.downloading
            running: visible
            implicitWidth: 22
            implicitHeight: 22
            color: AppColors.primary
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText {
                Layout.fillWidth: true
                text: card.name
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 13
            }
            AppText {
                objectName: "assistantFileStatus"
                visible: text.length > 0
                text: card.downloading && card.percent >= 0 ? card.percent + " %"
                    : card.failed && !card.downloading ? L10n.retry
                    : card.sizeLabel
                font.pixelSize: 11
                color: card.failed && !card.downloading ? AppColors.error
                                                        : AppColors.alpha(AppColors.textPrimary, 60)
            }
        }
    }
}
