pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// One stored message: the assistant's on the left, the user's on the right, with its file,
// its text (the assistant's links tappable), the action it reports and its time. Of a long
// text the bubble holds the start; a link under it opens the whole in pieces.
Item {
    id: row

    property bool assistant
    property string text
    property string html
    property bool cut
    property string time
    property string fileUrl
    property string fileName
    property string fileSize
    property bool downloading
    property int downloadPercent: -1
    property bool downloadFailed
    property bool hasAction
    property string actionTitle
    property string actionIcon
    signal actionTapped()
    signal linkTapped(string href)
    signal fileTapped()
    signal wholeTextTapped()

    implicitHeight: bubble.height
    width: parent ? parent.width : 0

    Rectangle {
        id: bubble
        x: row.assistant ? 12 : row.width - width - 12
        width: Math.min(row.width * 0.82, content.implicitWidth + 28)
        height: content.implicitHeight + 20
        radius: 16
        color: row.assistant ? AppColors.card : AppColors.alpha(AppColors.primary, 22)
        // The corner on the speaker's side is sharper.
        Rectangle {
            width: 16
            height: 16
            radius: 4
            color: bubble.color
            anchors.bottom: parent.bottom
            anchors.left: row.assistant ? parent.left : undefined
            anchors.right: row.assistant ? undefined : parent.right
        }
        ColumnLayout {
            id: content
            x: 14
            y: 10
            width: bubble.width - 28
            spacing: 0
            AssistantFileCard {
                objectName: "assistantFileCard"
                visible: row.fileUrl.length > 0
                Layout.bottomMargin: 6
                Layout.alignment: row.assistant ? Qt.AlignLeft : Qt.AlignRight
                name: row.fileName
                sizeLabel: row.fileSize
                downloading: row.downloading
                percent: row.downloadPercent
                failed: row.downloadFailed
                onTapped: row.fileTapped()
            }
            TextEdit {
                id: body
                Layout.fillWidth: true
                Layout.maximumWidth: row.width * 0.82 - 28
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: AppColors.textPrimary
                font.family: "Inter"
                font.pixelSize: 15
                textFormat: row.html.length > 0 ? TextEdit.RichText : TextEdit.PlainText
                text: row.html.length > 0 ? row.html : row.text
                onLinkActivated: link => row.linkTapped(link)
                HoverHandler {
                    cursorShape: body.hoveredLink.length > 0 ? Qt.PointingHandCursor
                                                               : Qt.IBeamCursor
                }
            }
            AppText {
                objectName: "assistantReadWholeText"
                visible: row.cut
                Layout.topMargin: 4
                text: L10n.chatReadWholeText
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.underline: true
                color: AppColors.primary
                TapArea {
                    anchors.fill: parent
                    enabled: row.cut
                    onActivated: row.wholeTextTapped()
                }
            }
            AssistantActionBubble {
                visible: row.hasAction
                Layout.topMargin: 8
                title: row.actionTitle
                icon: row.actionIcon
                onTapped: row.actionTapped()
            }
            AppText {
                Layout.topMargin: 2
                Layout.alignment: row.assistant ? Qt.AlignLeft : Qt.AlignRight
                text: row.time
                font.pixelSize: 11
                color: AppColors.alpha(AppColors.textPrimary, 55)
            }
        }
    }
}
