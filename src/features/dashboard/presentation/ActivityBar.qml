pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import OrvelId.Theme
import OrvelId.Dashboard

// The column of sections on the left; the entry of the current location is selected, a tap
// replaces the location with the entry's route.
Rectangle {
    id: bar

    required property DesktopShellController controller

    implicitWidth: 64
    color: AppColors.surface

    ListView {
        id: list
        objectName: "activityList"
        anchors.fill: parent
        anchors.topMargin: 12
        anchors.rightMargin: 1
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: bar.controller ? bar.controller.activityEntries : []
        ScrollBar.vertical: ScrollBar {}
        delegate: ActivityBarIcon {
            id: entry
            required property var modelData
            objectName: "activity:" + entry.modelData.route
            width: 64
            icon: entry.modelData.icon
            label: entry.modelData.label
            // Re-read whenever the location changes.
            selected: !!bar.controller && bar.controller.location !== undefined
                      && bar.controller.selected(entry.modelData.route)
            onTapped: bar.controller.openSection(entry.modelData.route)
        }
    }

    Rectangle {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 1
        color: AppColors.theme.divider
    }
}
