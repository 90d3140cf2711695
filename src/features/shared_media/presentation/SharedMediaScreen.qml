pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.SharedMedia

// Everything shared in a conversation: media as a grid, files and links as lists, each tab
// asking for its next page as the user nears its end.
Page {
    id: page
    objectName: "sharedMediaScreen"

    property RoutePage routePage
    required property SharedMediaViewModel viewModel

    background: Rectangle { color: AppColors.background }

    Connections {
        target: page.viewModel
        function onNotice(text, isError) { SnackBar.show(page, text, isError) }
    }

    header: ColumnLayout {
        spacing: 0
        ToolBar {
            Layout.fillWidth: true
            background: Rectangle { color: AppColors.background }
            RowLayout {
                anchors.fill: parent
                ToolButton {
                    objectName: "sharedMediaBack"
                    onClicked: if (page.routePage) page.routePage.close()
                    contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
                }
                AppText {
                    Layout.fillWidth: true
                    text: L10n.sharedMediaTitle
                    textFormat: Text.PlainText
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: AppColors.textPrimary
                    elide: Text.ElideRight
                }
            }
        }
        TabBar {
            id: tabs
            Layout.fillWidth: true
            currentIndex: pages.currentIndex
            background: Rectangle { color: AppColors.background }
            Repeater {
                model: [L10n.userProfileMediaTab, L10n.userProfileFilesTab, L10n.userProfileLinksTab]
                delegate: TabButton {
                    id: tabButton
                    required property string modelData
                    required property int index
                    objectName: "sharedMediaTab" + tabButton.index
                    contentItem: AppText {
                        text: tabButton.modelData
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        font.weight: Font.DemiBold
                        color: tabButton.checked ? AppColors.accent : AppColors.textSecondary
                    }
                }
            }
        }
    }

    component EmptyView: ColumnLayout {
        id: empty
        property string icon
        property string text
        anchors.centerIn: parent
        spacing: 8
        AppIcon { Layout.alignment: Qt.AlignHCenter; name: empty.icon; size: 64; color: AppColors.textSecondary }
        AppText {
            Layout.alignment: Qt.AlignHCenter
            text: empty.text
            textFormat: Text.PlainText
            color: AppColors.textSecondary
        }
    }
    component Busy: Spinner {
        anchors.centerIn: parent
        width: 32
        height: 32
        color: AppColors.accent
        running: visible
    }
    component Divider: Rectangle {
        height: 1
        color: AppColors.border
    }
    component TypeTile: Rectangle {
        implicitWidth: 44
        implicitHeight: 44
        radius: 8
        color: AppColors.alpha(AppColors.accent, 12)
    }

    // Asks for the next page whenever the view is within 200 of its end (also while the
    // loaded rows do not fill it yet, so a short first page is followed by the next).
    component Pager: QtObject {
        id: pager
        required property Flickable view
        signal nearEnd()
        function check() {
            if (pager.view.contentHeight - pager.view.contentY - pager.view.height < 200)
                pager.nearEnd()
        }
        property Connections watch: Connections {
            target: pager.view
            function onContentYChanged() { pager.check() }
            function onContentHeightChanged() { pager.check() }
            function onHeightChanged() { pager.check() }
        }
    }

    FullScreenMediaView { id: viewer }

    SwipeView {
        id: pages
        anchors.fill: parent
        currentIndex: tabs.currentIndex
        clip: true

        // Media.
        Item {
            Busy { visible: page.viewModel.mediaLoading }
            EmptyView {
                visible: !page.viewModel.mediaLoading && grid.count === 0
                icon: "photo_library"
                text: L10n.userProfileNoMedia
            }
            GridView {
                id: grid
                objectName: "sharedMediaGrid"
                anchors.fill: parent
                visible: grid.count > 0
                clip: true
                cellWidth: Math.floor(width / 3)
                cellHeight: cellWidth
                model: page.viewModel.media
                Pager { view: grid; onNearEnd: page.viewModel.loadMore(0) }
                delegate: Item {
                    id: cell
                    objectName: "sharedMediaCell"
                    required property string itemId
                    required property string gridImage
                    required property string fullImage
                    required property string fileName
                    required property bool opens
                    required property bool isVideo
                    width: grid.cellWidth
                    height: grid.cellHeight
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: 1
                        clip: true
                        color: AppColors.alpha(AppColors.overlay, 6)
                        Image {
                            id: picture
                            anchors.fill: parent
                            source: cell.gridImage
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                            cache: true
                        }
                        AppIcon {
                            anchors.centerIn: parent
                            visible: picture.status === Image.Error
                            name: "broken_image"
                            size: 28
                            color: AppColors.textSecondary
                        }
                        Rectangle {
                            anchors.centerIn: parent
                            visible: cell.isVideo
                            width: 40
                            height: 40
                            radius: 20
                            color: Qt.rgba(0, 0, 0, 0.5)
                            AppIcon { anchors.centerIn: parent; name: "play_arrow"; size: 26; color: "white" }
                        }
                    }
                    TapHandler {
                        enabled: cell.opens
                        onTapped: viewer.show(cell.fullImage, cell.fileName)
                    }
                }
            }
        }

        // Files.
        Item {
            Busy { visible: page.viewModel.filesLoading }
            EmptyView {
                visible: !page.viewModel.filesLoading && files.count === 0
                icon: "folder_open"
                text: L10n.userProfileNoFiles
            }
            ListView {
                id: files
                objectName: "sharedFilesList"
                anchors.fill: parent
                visible: files.count > 0
                clip: true
                model: page.viewModel.files
                Pager { view: files; onNearEnd: page.viewModel.loadMore(1) }
                delegate: AppItemDelegate {
                    id: fileRow
                    objectName: "sharedFileRow"
                    required property int index
                    required property string badge
                    required property string fileTitle
                    required property string fileSubtitle
                    width: files.width
                    onClicked: page.viewModel.openDocument(fileRow.index)
                    contentItem: RowLayout {
                        spacing: 12
                        TypeTile {
                            AppText {
                                anchors.centerIn: parent
                                text: fileRow.badge
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                font.weight: Font.Bold
                                color: AppColors.accent
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            AppText {
                                Layout.fillWidth: true
                                text: fileRow.fileTitle
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: AppColors.textPrimary
                            }
                            AppText {
                                Layout.fillWidth: true
                                visible: fileRow.fileSubtitle.length > 0
                                text: fileRow.fileSubtitle
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: AppColors.textSecondary
                            }
                        }
                    }
                    Divider { anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom }
                }
            }
        }

        // Links.
        Item {
            Busy { visible: page.viewModel.linksLoading }
            EmptyView {
                visible: !page.viewModel.linksLoading && links.count === 0
                icon: "link_off"
                text: L10n.userProfileNoLinks
            }
            ListView {
                id: links
                objectName: "sharedLinksList"
                anchors.fill: parent
                visible: links.count > 0
                clip: true
                model: page.viewModel.links
                Pager { view: links; onNearEnd: page.viewModel.loadMore(2) }
                delegate: AppItemDelegate {
                    id: linkRow
                    objectName: "sharedLinkRow"
                    required property int index
                    required property string linkTitle
                    required property string dayLabel
                    width: links.width
                    onClicked: page.viewModel.openLink(linkRow.index)
                    contentItem: RowLayout {
                        spacing: 12
                        TypeTile {
                            AppIcon { anchors.centerIn: parent; name: "link"; size: 22; color: AppColors.accent }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            AppText {
                                Layout.fillWidth: true
                                text: linkRow.linkTitle
                                textFormat: Text.PlainText
                                wrapMode: Text.WrapAnywhere
                                elide: Text.ElideRight
                                maximumLineCount: 2
                                color: AppColors.accent
                            }
                            AppText {
                                Layout.fillWidth: true
                                visible: linkRow.dayLabel.length > 0
                                text: linkRow.dayLabel
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: AppColors.textSecondary
                            }
                        }
                    }
                    Divider { anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom }
                }
            }
        }
    }
}
