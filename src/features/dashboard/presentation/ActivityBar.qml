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

        // One Tab stop for the whole bar: the selected section (the first when none is), or the
        // one the arrows moved to. Up, Down, Home and End move along the bar, Enter opens.
        readonly property bool arrowKeys: true
        property int keyIndex: -1
        readonly property int selectedIndex: {
            if (!bar.controller || bar.controller.location === undefined)
                return 0
            const entries = bar.controller.activityEntries
            for (let i = 0; i < entries.length; ++i)
                if (bar.controller.selected(entries[i].route))
                    return i
            return 0
        }
        readonly property int stopIndex: list.keyIndex >= 0 ? list.keyIndex : list.selectedIndex

        // The focus moves before the stop does: Qt keeps a focused item a Tab stop.
        function step(from, by) {
            const to = Math.max(0, Math.min(list.count - 1, from + by))
            if (to === from)
                return
            list.positionViewAtIndex(to, ListView.Contain)
            const entry = list.itemAtIndex(to) as ActivityBarIcon
            if (!entry)
                return
            entry.takeFocus()
            list.keyIndex = to
        }
        onActiveFocusChanged: if (!list.activeFocus) list.keyIndex = -1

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
            required property int index
            objectName: "activity:" + entry.modelData.route
            width: 64
            icon: entry.modelData.icon
            label: entry.modelData.label
            // Re-read whenever the location changes.
            selected: !!bar.controller && bar.controller.location !== undefined
                      && bar.controller.selected(entry.modelData.route)
            tabStop: entry.index === list.stopIndex
            onTapped: bar.controller.openSection(entry.modelData.route)
            onMoved: by => list.step(entry.index, by)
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
