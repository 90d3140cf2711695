pragma ComponentBehavior: Bound

import QtQuick
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Voice

// The call with video: a tile for everybody, or a note when no video can be shown.
Item {
    id: videoGrid
    objectName: "callVideoGrid"

    required property CallViewState view
    property bool landscape: false

    Rectangle {
        anchors.fill: parent
        visible: videoGrid.view.tileCount === 0
        color: Qt.rgba(0, 0, 0, 0.87)
        Column {
            anchors.centerIn: parent
            spacing: 12
            AppIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "videocam_off"
                size: 64
                color: Qt.rgba(1, 1, 1, 0.54)
            }
            AppText {
                text: L10n.voiceVideoUnavailable
                font.pixelSize: 16
                color: Qt.rgba(1, 1, 1, 0.54)
            }
        }
    }
    GridView {
        id: grid
        anchors.fill: parent
        anchors.margins: 4
        visible: videoGrid.view.tileCount > 0
        clip: true
        model: videoGrid.view.tiles
        cellWidth: Math.floor(width / videoGrid.view.gridColumns)
        cellHeight: videoGrid.landscape ? cellWidth * 3 / 4 : cellWidth * 4 / 3
        delegate: Item {
            id: cell
            required property string name
            required property string identity
            required property string trackSid
            required property bool hasTrack
            required property bool micOn
            required property bool isLocal
            required property bool isAI
            required property bool isRecorder
            required property bool isSpeaking
            width: grid.cellWidth
            height: grid.cellHeight
            VideoTile {
                view: videoGrid.view
                anchors.fill: parent
                anchors.margins: 2
                name: cell.name
                identity: cell.identity
                trackSid: cell.trackSid
                hasTrack: cell.hasTrack
                micOn: cell.micOn
                isLocal: cell.isLocal
                isAI: cell.isAI
                isRecorder: cell.isRecorder
                isSpeaking: cell.isSpeaking
            }
        }
    }
}
