import QtQuick
import QtQuick.Controls
import OrvelId.Theme
import OrvelId.Ui

// One section of the activity bar: its icon, a tooltip with its name, and a bar on the left
// edge while selected.
Item {
    id: entry

    required property string icon
    required property string label
    required property bool selected
    // The bar's one Tab stop.
    property bool tabStop: false
    readonly property bool hovered: hover.hovered

    signal tapped()
    // The arrows ask the bar to move the keyboard along it (by entries; far for Home and End).
    signal moved(int by)

    function takeFocus() {
        hover.forceActiveFocus(Qt.TabFocusReason)
    }

    implicitWidth: 64
    implicitHeight: 64

    // 3 px wide, 12 px short of top and bottom, right corners rounded by 2 px.
    Item {
        objectName: "selectionBar"
        visible: entry.selected
        x: 0
        y: 12
        width: 3
        height: entry.height - 24
        clip: true
        Rectangle {
            x: -2
            width: 5
            height: parent.height
            radius: 2
            color: AppColors.primary
        }
    }

    Rectangle {
        anchors.centerIn: parent
        width: 44
        height: 44
        radius: 8
        color: entry.hovered && !entry.selected ? AppColors.alpha(AppColors.textPrimary, 8) : "transparent"

        AppIcon {
            anchors.centerIn: parent
            name: entry.icon
            size: 28
            color: entry.selected ? AppColors.primary : AppColors.textPrimary
        }
    }

    // Enter or Space opens the section. The name shows while the pointer rests on the entry or
    // the keyboard is on it, and goes with either.
    TapArea {
        id: hover
        objectName: "activityTap"
        anchors.fill: parent
        hoverEnabled: true
        // Kept while focused: Qt refuses to drop a focused item from the Tab order.
        activeFocusOnTab: entry.tabStop || hover.activeFocus
        readonly property bool hovered: hover.containsMouse
        onActivated: entry.tapped()
        Keys.onUpPressed: entry.moved(-1)
        Keys.onDownPressed: entry.moved(1)
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Home || event.key === Qt.Key_End) {
                entry.moved(event.key === Qt.Key_Home ? -1000 : 1000)
                event.accepted = true
            }
        }
        Accessible.role: Accessible.Button
        Accessible.name: entry.label
    }
    // A tooltip of its own, beside the entry (not over the one above it): the one the window
    // shares stayed where the keyboard had been while the arrows moved along the bar.
    ToolTip {
        objectName: "activityName"
        x: entry.LayoutMirroring.enabled ? -width - 4 : entry.width + 4
        y: Math.round((entry.height - height) / 2)
        visible: entry.hovered || hover.activeFocus
        delay: 500
        text: entry.label
    }
}
