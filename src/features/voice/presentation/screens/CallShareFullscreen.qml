pragma ComponentBehavior: Bound

import QtQuick
import QtMultimedia
import OrvelId.Ui
import OrvelId.Voice

// A screen share over the whole call view: pinch, drag and Ctrl+wheel zoom it, the controls
// float over its foot.
Rectangle {
    id: fullscreen
    objectName: "callShareFullscreen"

    required property VoiceCallController viewModel
    readonly property CallViewState view: fullscreen.viewModel.view
    // The call view this covers: a keyboard on one of its controls comes in here.
    property Item callView: null

    function holds(scope, item) {
        for (let at = item; at; at = at.parent)
            if (at === scope)
                return true
        return false
    }
    // The shown Tab stop of that name under `scope`, or null.
    function shownNamed(scope, name) {
        for (let i = 0; i < scope.children.length; ++i) {
            const child = scope.children[i]
            if (!child.visible)
                continue
            if (child.objectName === name && child.activeFocusOnTab)
                return child
            const inside = fullscreen.shownNamed(child, name)
            if (inside)
                return inside
        }
        return null
    }

    // Each full screen starts unzoomed. The keyboard on what it covers (the share beside the
    // tiles, a control of the call view) comes in: to the same control on its band, else to
    // its way out (it went to the window's buttons).
    onVisibleChanged: {
        if (!fullscreen.visible)
            return
        zoomed.scale = 1
        zoomed.x = 0
        zoomed.y = 0
        const focused = fullscreen.Window.activeFocusItem
        if (!focused || fullscreen.holds(fullscreen, focused) || !fullscreen.callView
            || !fullscreen.holds(fullscreen.callView, focused))
            return
        const same = fullscreen.shownNamed(shareControls, focused.objectName)
        KeyboardFocus.give(same ? same : exitTap, KeyboardFocus.shows(focused))
    }
    color: "black"
    clip: true
    Item {
        id: zoomArea
        anchors.fill: parent
        Item {
            id: zoomed
            width: zoomArea.width
            height: zoomArea.height
            // Pan and zoom from 1 to 5; a new full screen starts at 1.
            TrackVideo {
                view: fullscreen.view
                anchors.fill: parent
                trackSid: fullscreen.view.shareTrackSid
                fillMode: VideoOutput.PreserveAspectFit
            }
            function clampPan() {
                const maxX = (zoomed.scale - 1) * zoomArea.width / 2
                const maxY = (zoomed.scale - 1) * zoomArea.height / 2
                zoomed.x = Math.max(-maxX, Math.min(maxX, zoomed.x))
                zoomed.y = Math.max(-maxY, Math.min(maxY, zoomed.y))
            }
            onScaleChanged: zoomed.clampPan()
        }
        PinchHandler {
            target: zoomed
            minimumScale: 1
            maximumScale: 5
            minimumRotation: 0
            maximumRotation: 0
        }
        DragHandler {
            target: zoomed
            enabled: zoomed.scale > 1
            onActiveChanged: if (!active) zoomed.clampPan()
        }
        WheelHandler {
            acceptedModifiers: Qt.ControlModifier
            onWheel: (event) => {
                const factor = event.angleDelta.y > 0 ? 1.1 : 1 / 1.1
                zoomed.scale = Math.max(1, Math.min(5, zoomed.scale * factor))
            }
        }
    }
    ShareOwnerLabel { view: fullscreen.view; x: 8; y: 8 }
    Rectangle {
        objectName: "callShareExit"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 8
        width: 40
        height: 40
        radius: 8
        color: Qt.rgba(0, 0, 0, 0.54)
        AppIcon { anchors.centerIn: parent; name: "fullscreen_exit"; size: 24; color: "white" }
        TapArea {
            id: exitTap
            objectName: "callShareExitTap"
            anchors.fill: parent
            onActivated: fullscreen.view.exitShareFullscreen()
        }
    }
    ShowControlsHandle {
        view: fullscreen.view
        controls: shareControls
        visible: fullscreen.view.controlsHidden
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
    }
    Rectangle {
        id: shareControls
        objectName: "callShareControls"
        visible: !fullscreen.view.controlsHidden
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: shareRow.implicitHeight + 16
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.55) }
        }
        CallCompactRow {
            id: shareRow
            viewModel: fullscreen.viewModel
            hangUpName: "callShareHangUp"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 8
        }
        PointHandler {
            onActiveChanged: if (active) fullscreen.view.touchControls()
        }
        SwipeWatcher { view: fullscreen.view; grabber: false }
    }
}
