import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// One permission row: badge, title and subtitle, and the request button or the outcome;
// under a refused row, the hint (tappable when it can open the system's settings).
ColumnLayout {
    id: row

    property string iconName
    property string title
    property string subtitle
    property bool asked: false
    property bool granted: false
    property string hint
    property bool hintOpensSettings: false
    property color firstColor
    // The button's text and the two outcomes.
    property string allowText
    property string grantedText
    property string refusedText
    readonly property color green: "#66BB6A"

    signal requested()
    signal openSettings()

    spacing: 6

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: content.implicitHeight + 28
        radius: 8
        color: AppColors.dark ? Qt.lighter(AppColors.surface, 1.35) : Qt.darker(AppColors.surface, 1.04)

        RowLayout {
            id: content
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 14
            anchors.bottomMargin: 14
            spacing: 14

            Rectangle {
                objectName: "badge"
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                radius: 20
                color: AppColors.alpha(!row.asked ? row.firstColor : row.granted ? row.green : AppColors.error, 18)
                AppIcon {
                    anchors.centerIn: parent
                    name: row.iconName
                    size: 20
                    color: AppColors.textPrimary
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                AppText {
                    Layout.fillWidth: true
                    text: row.title
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    color: AppColors.textPrimary
                }
                AppText {
                    Layout.fillWidth: true
                    text: row.subtitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: AppColors.textSecondary
                }
            }
            Button {
                objectName: "requestButton"
                visible: !row.asked
                text: row.allowText
                onClicked: row.requested()
                background: Rectangle {
                    radius: 18
                    implicitHeight: 36
                    implicitWidth: 110
                    color: AppColors.alpha(AppColors.primary, 18)
                }
                contentItem: Text {
                    text: row.allowText
                    textFormat: Text.PlainText
                    font.family: "Inter"
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: AppColors.primary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
            AppText {
                objectName: "outcome"
                visible: row.asked
                text: row.granted ? row.grantedText : row.refusedText
                textFormat: Text.PlainText
                font.weight: Font.DemiBold
                color: row.granted ? row.green : AppColors.error
            }
        }
    }

    AppText {
        objectName: "hint"
        Layout.leftMargin: 4
        Layout.fillWidth: true
        visible: row.asked && !row.granted
        text: row.hint
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        font.underline: row.hintOpensSettings
        color: AppColors.error
        TapArea {
            anchors.fill: parent
            enabled: row.hintOpensSettings
            cursorShape: row.hintOpensSettings ? Qt.PointingHandCursor : Qt.ArrowCursor
            onActivated: row.openSettings()
        }
    }
}
