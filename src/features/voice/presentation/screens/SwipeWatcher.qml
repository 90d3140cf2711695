pragma ComponentBehavior: Bound

import QtQuick
import OrvelId.Voice

// Reports a vertical swipe's downward release speed.
DragHandler {
    id: swipe
    required property CallViewState view
    property bool grabber: false
    property real speed: 0
    target: null
    xAxis.enabled: false
    onCentroidChanged: if (swipe.active) swipe.speed = swipe.centroid.velocity.y
    onActiveChanged: if (!swipe.active) swipe.view.swipeControls(swipe.speed, swipe.grabber)
}
