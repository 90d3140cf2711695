pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.GroupCalls

// A running group call of the user, as a strip that leads to it; takes no space without one.
Rectangle {
    id: banner
    objectName: "activeGroupCallBanner"

    required property ActiveGroupCallBannerModel model

    visible: banner.model.shown
    implicitHeight: banner.model.shown ? 60 : 0
    color: AppColors.primary

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 12
        spacing: 12
        AppIcon { name: "groups"; size: 24; color: "white" }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText {
                text: L10n.groupCallActiveBanner
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: "white"
            }
            AppText {
                objectName: "activeGroupCallSummary"
                Layout.fillWidth: true
                text: banner.model.summary
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12
                color: "white"
            }
        }
        AppIcon { name: "arrow_forward"; size: 20; color: "white" }
    }

    TapArea {
        objectName: "activeGroupCallBannerArea"
        anchors.fill: parent
        enabled: banner.model.shown
        onActivated: banner.model.open()
    }
}
