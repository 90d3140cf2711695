pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import QtMultimedia
import OrvelId.Ui
import OrvelId.Voice

// A screen share beside the small tiles (below them in portrait); a tap shows it full screen.
GridLayout {
    id: split
    objectName: "callShareSplit"

    required property CallViewState view
    property bool landscape: false

    // Back from the full screen by the keys: the keyboard comes back to the share.
    onVisibleChanged: {
        const focused = split.Window.activeFocusItem
        if (split.visible && focused && focused.objectName === "callShareExitTap")
            KeyboardFocus.give(shareTap, KeyboardFocus.shows(focused))
    }
    columns: split.landscape ? 2 : 1
    rowSpacing: 0
    columnSpacing: 0
    Rectangle {
        Layout.fillWidth: true
        Layout.fillHeight: true
        color: "black"
        clip: true
        TrackVideo {
            view: split.view
            anchors.fill: parent
            trackSid: split.view.shareTrackSid
            fillMode: VideoOutput.PreserveAspectFit
        }
        ShareOwnerLabel { view: split.view; x: 8; y: 8 }
        Rectangle {
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 8
            width: 32
            height: 32
            radius: 8
            color: Qt.rgba(0, 0, 0, 0.38)
            AppIcon { anchors.centerIn: parent; name: "fullscreen"; size: 20; color: Qt.rgba(1, 1, 1, 0.7) }
        }
        TapArea {
            id: shareTap
            objectName: "callShareView"
            anchors.fill: parent
            onActivated: split.view.enterShareFullscreen()
        }
    }
    ParticipantStrip {
        view: split.view
        Layout.preferredWidth: split.landscape ? 100 : -1
        Layout.preferredHeight: split.landscape ? -1 : 110
        Layout.fillWidth: !split.landscape
        Layout.fillHeight: split.landscape
        orientation: split.landscape ? ListView.Vertical : ListView.Horizontal
    }
}
