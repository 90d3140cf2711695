import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// Says that the realtime connection is down (messages typed meanwhile wait and go out when it
// is back) and offers to connect again now; while a connect is under way it says so instead.
Rectangle {
    id: banner
    objectName: "realtimeBanner"

    required property bool retrying
    signal retry()

    implicitHeight: row.implicitHeight + 8
    color: AppColors.alpha(AppColors.warning, 18)

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: AppColors.border
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        spacing: 8

        AppIcon {
            name: "cloud_off"
            size: 18
            color: AppColors.warning
        }
        AppText {
            objectName: "realtimeBannerText"
            Layout.fillWidth: true
            text: banner.retrying ? L10n.dashboardRealtimeConnecting : L10n.dashboardRealtimeOffline
            font.pixelSize: 13
            wrapMode: Text.Wrap
        }
        TextButton {
            objectName: "realtimeRetry"
            text: L10n.retry
            enabled: !banner.retrying
            onClicked: banner.retry()
        }
    }
}
