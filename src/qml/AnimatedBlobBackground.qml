import QtQuick
import QtQuick.Shapes
import QtQuick.Window
import OrvelId.Ui

// Three soft colour blobs drifting behind a page. Each blob is a radial-gradient circle drawn
// once into a small cached texture that is only moved afterwards. The drift goes in a few steps
// a second, not every frame: each step repaints what lies above the blobs (and re-blurs a glass
// card over them), and blobs this soft and slow look the same. It pauses while the window is
// inactive, hidden or minimised, and while the user is idle.
Item {
    id: backdrop

    // 0 to 2 pi over 14 s, then again from 0.
    property real phase
    // Time between two drift steps.
    property int stepMs: 400
    readonly property bool shown: backdrop.visible && !!backdrop.Window.window
                                  && backdrop.Window.window.visibility !== Window.Hidden
                                  && backdrop.Window.window.visibility !== Window.Minimized
    // Also still once the user has left the application alone for a while.
    readonly property bool drifting: backdrop.shown && backdrop.Window.active && !UserActivity.idle

    enabled: false // pointer input goes through

    Timer {
        interval: backdrop.stepMs
        repeat: true
        running: backdrop.drifting
        onTriggered: backdrop.phase = (backdrop.phase + 2 * Math.PI * interval / 14000)
                                      % (2 * Math.PI)
    }

    component Blob: Shape {
        id: blob

        property int index
        property color tint
        property real phase
        property real areaWidth
        property real areaHeight
        readonly property real r: 0.75 * blob.areaWidth

        width: blob.r * 2
        height: blob.r * 2
        x: (0.5 + 0.42 * Math.sin(1.8 * blob.index + 0.4 * blob.phase)) * blob.areaWidth - blob.r
        y: (0.35 + 0.33 * Math.cos(2.4 * blob.index + 0.3 * blob.phase)) * blob.areaHeight - blob.r

        // Rasterised once (and again only on a resize); a smooth gradient loses nothing when
        // its texture is scaled up.
        layer.enabled: blob.r > 0
        layer.smooth: true
        layer.textureSize: "256x256"

        ShapePath {
            strokeWidth: -1
            fillGradient: RadialGradient {
                centerX: blob.r
                centerY: blob.r
                centerRadius: blob.r
                focalX: blob.r
                focalY: blob.r
                GradientStop { position: 0; color: Qt.rgba(blob.tint.r, blob.tint.g, blob.tint.b, 46 / 255) }
                GradientStop { position: 1; color: Qt.rgba(blob.tint.r, blob.tint.g, blob.tint.b, 0) }
            }
            startX: blob.r * 2
            startY: blob.r
            PathAngleArc {
                centerX: blob.r
                centerY: blob.r
                radiusX: blob.r
                radiusY: blob.r
                startAngle: 0
                sweepAngle: 360
            }
        }
    }

    Blob { index: 0; tint: "#3B82F6"; phase: backdrop.phase; areaWidth: backdrop.width; areaHeight: backdrop.height }
    Blob { index: 1; tint: "#A855F7"; phase: backdrop.phase; areaWidth: backdrop.width; areaHeight: backdrop.height }
    Blob { index: 2; tint: "#22D3EE"; phase: backdrop.phase; areaWidth: backdrop.width; areaHeight: backdrop.height }
}
