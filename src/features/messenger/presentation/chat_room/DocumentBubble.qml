pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Messenger

// A document: its type tile (with a ring while it downloads), name, size and a tap that
// opens it; after a failure a Retry link stands under the name.
Item {
    id: doc

    property DocumentOpener opener: null
    property bool isMe: false
    property bool failed: false
    readonly property color textColor: doc.isMe ? "white" : AppColors.textPrimary
    readonly property color subColor: doc.isMe ? Qt.rgba(1, 1, 1, 0.7) : AppColors.textSecondary

    implicitWidth: Math.max(180, Math.min(260, row.implicitWidth))
    implicitHeight: row.implicitHeight

    Connections {
        target: doc.opener
        function onFailed(text, retryLabel) {
            doc.failed = true
            SnackBar.show(doc, text, true)
        }
        function onNotice(text) { SnackBar.show(doc, text, true) }
    }

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 10
        Rectangle {
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            radius: 10
            color: doc.opener ? AppColors.alpha(doc.opener.color, 40) : "transparent"
            AppIcon {
                anchors.centerIn: parent
                name: doc.opener ? doc.opener.icon : "insert_drive_file"
                size: 24
                color: doc.opener ? doc.opener.color : doc.textColor
            }
            ProgressRing {
                anchors.fill: parent
                visible: !!doc.opener && doc.opener.downloading
                value: doc.opener ? doc.opener.progress : 0
                color: doc.isMe ? "white" : AppColors.accent
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText {
                objectName: "documentName"
                Layout.fillWidth: true
                text: doc.opener ? doc.opener.fileName : ""
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.Medium
                color: doc.textColor
                wrapMode: Text.WrapAnywhere
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            RowLayout {
                spacing: 6
                AppText {
                    visible: !!doc.opener && doc.opener.sizeLabel.length > 0
                    text: doc.opener ? doc.opener.sizeLabel : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: doc.subColor
                }
                AppText {
                    objectName: "documentPercent"
                    visible: !!doc.opener && doc.opener.downloading
                    text: (doc.opener ? doc.opener.percent : 0) + "%"
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: doc.subColor
                }
                AppIcon {
                    visible: !doc.opener || !doc.opener.downloading
                    name: "download"
                    size: 14
                    color: doc.subColor
                }
                AppText {
                    objectName: "documentRetry"
                    visible: doc.failed && !!doc.opener && !doc.opener.downloading
                    text: L10n.retry
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: doc.isMe ? "white" : AppColors.accent
                }
            }
        }
    }
    // A tap (or Enter on the message) opens it; while it downloads, nothing more.
    function open() {
        if (!doc.opener || doc.opener.downloading)
            return
        doc.failed = false
        doc.opener.open()
    }
    TapHandler {
        enabled: !!doc.opener && !doc.opener.downloading
        onTapped: doc.open()
    }
}
