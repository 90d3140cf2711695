pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.SharedMedia
import OrvelId.UserProfile

// Five tabs of what was shared in the direct conversation: media, files, links, call
// recordings and meeting summaries.
ColumnLayout {
    id: root
    objectName: "inlineSharedMedia"
    required property InlineSharedMedia media
    spacing: 8

    signal copied()

    TabBar {
        id: tabs
        Layout.fillWidth: true
        background: Item {}
        Repeater {
            model: root.media.tabLabels
            delegate: TabButton {
                required property string modelData
                required property int index
                objectName: "mediaTab" + index
                text: modelData
                width: implicitWidth
            }
        }
    }

    component Empty: AppText {
        anchors.centerIn: parent
        textFormat: Text.PlainText
        color: AppColors.textSecondary
    }
    component Busy: Spinner {
        anchors.centerIn: parent
        width: 24
        height: 24
        color: AppColors.accent
    }

    StackLayout {
        Layout.fillWidth: true
        Layout.preferredHeight: root.media.pagesHeight
        currentIndex: tabs.currentIndex

        Item {
            Busy { visible: root.media.mediaLoading }
            Empty { visible: !root.media.mediaLoading && grid.count === 0; text: L10n.userProfileNoMedia }
            GridView {
                id: grid
                objectName: "mediaGrid"
                anchors.fill: parent
                clip: true
                cellWidth: width / 3
                cellHeight: cellWidth
                model: root.media.media
                delegate: Item {
                    id: cell
                    required property string gridImage
                    required property string fullImage
                    required property string fileName
                    required property bool opens
                    width: grid.cellWidth
                    height: grid.cellHeight
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: 2
                        radius: 6
                        clip: true
                        color: AppColors.alpha(AppColors.overlay, 6)
                        Image {
                            anchors.fill: parent
                            source: cell.gridImage
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                        }
                    }
                    TapHandler {
                        enabled: cell.opens
                        onTapped: viewer.show(cell.fullImage, cell.fileName)
                    }
                }
            }
        }
        Item {
            Busy { visible: root.media.mediaLoading }
            Empty { visible: !root.media.mediaLoading && files.count === 0; text: L10n.userProfileNoFiles }
            ListView {
                id: files
                anchors.fill: parent
                clip: true
                model: root.media.files
                delegate: RowLayout {
                    id: fileRow
                    objectName: "profileFileRow"
                    required property int index
                    required property string badge
                    required property string fileTitle
                    width: files.width
                    height: 44
                    spacing: 10
                    TapHandler { onTapped: root.media.openDocument(fileRow.index) }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                    Rectangle {
                        Layout.preferredWidth: 40
                        Layout.preferredHeight: 28
                        radius: 6
                        color: AppColors.alpha(AppColors.primary, 12)
                        AppText { anchors.centerIn: parent; text: fileRow.badge; textFormat: Text.PlainText; font.pixelSize: 10; font.weight: Font.Bold; color: AppColors.primary }
                    }
                    AppText { Layout.fillWidth: true; text: fileRow.fileTitle; textFormat: Text.PlainText; elide: Text.ElideRight; maximumLineCount: 1; color: AppColors.textPrimary }
                }
            }
        }
        Item {
            Busy { visible: root.media.mediaLoading }
            Empty { visible: !root.media.mediaLoading && links.count === 0; text: L10n.userProfileNoLinks }
            ListView {
                id: links
                anchors.fill: parent
                clip: true
                model: root.media.links
                delegate: RowLayout {
                    id: linkRow
                    required property string linkTitle
                    width: links.width
                    height: 40
                    spacing: 10
                    AppIcon { name: "link"; size: 20; color: AppColors.accent }
                    AppText { Layout.fillWidth: true; text: linkRow.linkTitle; textFormat: Text.PlainText; elide: Text.ElideRight; maximumLineCount: 1; color: AppColors.textPrimary }
                }
            }
        }
        Item {
            Busy { visible: root.media.callsLoading }
            Empty { visible: !root.media.callsLoading && recordings.count === 0; text: L10n.userProfileNoRecordings }
            ListView {
                id: recordings
                objectName: "recordingsList"
                anchors.fill: parent
                clip: true
                model: root.media.recordings
                delegate: RecordingTileView {
                    width: recordings.width
                }
            }
        }
        Item {
            Busy { visible: root.media.callsLoading }
            Empty { visible: !root.media.callsLoading && summaries.count === 0; text: L10n.userProfileNoSummaries }
            ListView {
                id: summaries
                anchors.fill: parent
                clip: true
                model: root.media.summaries
                delegate: AppItemDelegate {
                    id: summaryRow
                    required property string shortText
                    required property string fullText
                    required property string dateLabel
                    width: summaries.width
                    onClicked: summaryPage.show(summaryRow.fullText, summaryRow.dateLabel)
                    contentItem: RowLayout {
                        spacing: 10
                        AppIcon { name: "summarize"; size: 20; color: AppColors.accent }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            AppText { Layout.fillWidth: true; text: summaryRow.shortText; textFormat: Text.PlainText; wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight; color: AppColors.textPrimary }
                            AppText { visible: summaryRow.dateLabel.length > 0; text: summaryRow.dateLabel; textFormat: Text.PlainText; font.pixelSize: 11; color: AppColors.textSecondary }
                        }
                    }
                }
            }
        }
    }

    FullScreenMediaView { id: viewer }

    // A whole meeting summary, with a copy button.
    Popup {
        id: summaryPage
        objectName: "summaryPage"
        property string text
        property string date
        function show(text, date) {
            summaryPage.text = text
            summaryPage.date = date
            summaryPage.open()
        }
        parent: Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        modal: true
        padding: 0
        background: Rectangle { color: AppColors.background }
        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                Layout.preferredHeight: 56
                ToolButton {
                    onClicked: summaryPage.close()
                    contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
                }
                AppText {
                    Layout.fillWidth: true
                    text: summaryPage.date.length > 0 ? L10n.userProfileMeetingSummary + " · " + summaryPage.date : L10n.userProfileMeetingSummary
                    textFormat: Text.PlainText
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: AppColors.textPrimary
                    elide: Text.ElideRight
                }
                ToolButton {
                    onClicked: {
                        copyHelper.text = summaryPage.text
                        copyHelper.selectAll()
                        copyHelper.copy()
                        root.copied()
                    }
                    contentItem: AppIcon { name: "content_copy"; size: 20; color: AppColors.textPrimary }
                }
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                TextArea {
                    // Tab moves the focus on: this is no code field.
                    Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                    Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    padding: 16
                    text: summaryPage.text
                    color: AppColors.textPrimary
                    background: null
                }
            }
        }
        TextEdit { id: copyHelper; visible: false; textFormat: TextEdit.PlainText }
    }
}
