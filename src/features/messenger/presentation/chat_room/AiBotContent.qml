pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Messenger

// A bot's reply: its Markdown blocks, one slot per recording link, then its action buttons.
ColumnLayout {
    id: view

    property string content
    property ChatRoomController room
    property color textColor: AppColors.textPrimary
    // What each recording slot shows; it gets the slot's `address`. Without one, the slot is
    // a plain line that opens the address.
    property Component recordingDelegate: null

    objectName: "aiBotContent"
    spacing: 6

    BotContentModel {
        id: bot
        room: view.room
        content: view.content
        dark: AppColors.dark
    }

    LayoutRepeater {
        model: bot.blocks
        delegate: RowLayout {
            id: block
            required property var modelData
            objectName: "botBlock"
            readonly property var b: block.modelData
            Layout.fillWidth: true
            Layout.leftMargin: block.b.depth > 1 ? (block.b.depth - 1) * 16 : 0
            spacing: 8

            // The quote bars on the start edge.
            LayoutRepeater {
                model: block.b.quoteDepth
                delegate: Rectangle {
                    Layout.fillHeight: true
                    implicitWidth: 3
                    radius: 1.5
                    color: AppColors.alpha(view.textColor, 35)
                }
            }
            // A list item's bullet, number or task box; made only on list items.
            ComponentHost {
                visible: component !== null
                Layout.alignment: Qt.AlignTop
                component: block.b.kind !== "listItem" ? null : block.b.task < 0 ? markerView : taskView
            }
            Component {
                id: markerView
                AppText {
                    text: block.b.marker
                    font.pixelSize: 14
                    color: view.textColor
                }
            }
            Component {
                id: taskView
                AppIcon {
                    name: block.b.task === 1 ? "check_box" : "check_box_outline_blank"
                    size: 16
                    color: view.textColor
                }
            }
            // Paragraphs, headings and list items: our own escaped rich text.
            Text {
                id: para
                objectName: "botText"
                visible: block.b.kind === "paragraph" || block.b.kind === "heading" || block.b.kind === "listItem"
                Layout.fillWidth: true
                text: visible ? block.b.html : ""
                textFormat: Text.RichText
                wrapMode: Text.Wrap
                color: view.textColor
                linkColor: AppColors.accent
                font.family: "Inter"
                font.pixelSize: block.b.kind === "heading" ? [14, 20, 18, 16][block.b.level] : 14
                font.weight: block.b.kind === "heading" ? Font.Bold : Font.Normal
                onLinkActivated: (link) => bot.openLink(link)
                HoverHandler {
                    cursorShape: para.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.ArrowCursor
                }
            }
            // Code, tables and rules are rare: their views are made only on their blocks.
            ComponentHost {
                visible: component !== null
                Layout.fillWidth: true
                component: block.b.kind === "code" ? codeView
                           : block.b.kind === "table" ? tableView
                           : block.b.kind === "rule" ? ruleView : null
            }
            // Code: monospace on a faint tint.
            Component {
                id: codeView
                Rectangle {
                    implicitHeight: code.implicitHeight + 12
                    radius: 6
                    color: AppColors.alpha(view.textColor, 8)
                    Text {
                        id: code
                        x: 8
                        y: 6
                        width: parent.width - 16
                        text: block.b.html
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAnywhere
                        font.family: "monospace"
                        font.pixelSize: 13
                        color: view.textColor
                    }
                }
            }
            // A table: a grid with the first row as its header.
            Component {
                id: tableView
                GridLayout {
                    columns: block.b.rows.length > 0 ? Math.max(1, block.b.rows[0].length) : 1
                    rowSpacing: 0
                    columnSpacing: 0
                    LayoutRepeater {
                        model: {
                            const cells = []
                            const rows = block.b.rows
                            const columns = rows.length > 0 ? rows[0].length : 0
                            for (let r = 0; r < rows.length; ++r)
                                for (let c = 0; c < columns; ++c)
                                    cells.push({ html: rows[r][c] ?? "", header: r === 0 })
                            return cells
                        }
                        delegate: Rectangle {
                            id: cell
                            required property var modelData
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            implicitWidth: cellText.implicitWidth + 12
                            implicitHeight: cellText.implicitHeight + 8
                            color: cell.modelData.header ? AppColors.alpha(view.textColor, 6) : "transparent"
                            border.width: 1
                            border.color: AppColors.alpha(view.textColor, 20)
                            Text {
                                id: cellText
                                objectName: "botTableCell"
                                x: 6
                                y: 4
                                width: parent.width - 12
                                text: cell.modelData.html
                                textFormat: Text.RichText
                                wrapMode: Text.Wrap
                                color: view.textColor
                                linkColor: AppColors.accent
                                font.family: "Inter"
                                font.pixelSize: 13
                                font.weight: cell.modelData.header ? Font.Bold : Font.Normal
                                onLinkActivated: (link) => bot.openLink(link)
                            }
                        }
                    }
                }
            }
            Component {
                id: ruleView
                Rectangle {
                    implicitHeight: 1
                    color: AppColors.alpha(view.textColor, 25)
                }
            }
        }
    }

    // One slot per recording link, in order.
    LayoutRepeater {
        model: bot.recordings
        delegate: Item {
            id: slot
            required property string modelData
            readonly property string address: slot.modelData
            objectName: "recordingSlot"
            Layout.fillWidth: true
            implicitHeight: view.recordingDelegate ? player.implicitHeight : plain.implicitHeight
            implicitWidth: view.recordingDelegate ? player.implicitWidth : plain.implicitWidth
            // The made item cannot see this scope: it gets the address when made.
            ComponentHost {
                id: player
                width: parent.width
                component: view.recordingDelegate
                initialProperties: ({ address: slot.address })
            }
            RowLayout {
                id: plain
                width: parent.width
                visible: !view.recordingDelegate
                spacing: 6
                AppIcon { name: "headphones"; size: 18; color: AppColors.accent }
                AppText {
                    Layout.fillWidth: true
                    text: slot.address
                    color: AppColors.accent
                    elide: Text.ElideMiddle
                }
            }
        }
    }

    ColumnLayout {
        objectName: "botActions"
        visible: bot.actions.length > 0
        Layout.fillWidth: true
        Layout.topMargin: bot.hasBody || bot.recordings.length > 0 ? 12 : 0
        spacing: 6
        LayoutRepeater {
            model: bot.actions
            delegate: ActionCardButton {
                id: action
                required property string modelData
                Layout.fillWidth: true
                label: action.modelData
                onTapped: bot.tapAction(action.modelData)
            }
        }
    }
}
