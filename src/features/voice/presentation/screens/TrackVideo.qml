pragma ComponentBehavior: Bound

import QtQuick
import QtMultimedia
import OrvelId.Voice

// A tile's video: fed by the track the sid names. A track feeds one sink, and the grid,
// the strip and both share views each have an output for it: only a shown one takes it.
// A window drawn without a graphics API shows no VideoOutput: its pictures are painted.
Item {
    id: video
    required property CallViewState view
    property string trackSid
    property bool mirrored: false
    property int fillMode: VideoOutput.PreserveAspectFit
    readonly property bool software: GraphicsInfo.api === GraphicsInfo.Software
    function attach() {
        // A change can arrive while the item is being made, before it knows its view.
        if (video.visible && video.view)
            video.view.attachVideo(video.trackSid, video.software ? painted.videoSink : output.videoSink)
    }
    transform: Scale { origin.x: video.width / 2; xScale: video.mirrored ? -1 : 1 }
    onTrackSidChanged: video.attach()
    onVisibleChanged: video.attach()
    onSoftwareChanged: video.attach()
    Component.onCompleted: video.attach()
    VideoOutput {
        id: output
        anchors.fill: parent
        visible: !video.software
        fillMode: video.fillMode
    }
    VideoFrameItem {
        id: painted
        anchors.fill: parent
        visible: video.software
        crop: video.fillMode === VideoOutput.PreserveAspectCrop
    }
}
