pragma ComponentBehavior: Bound

import QtQuick

// Makes one object of a bound component and sizes to it. Qt 6.4's Loader refuses bound
// components ("outside its creation context"); createObject makes them in their own context.
Item {
    id: host

    property Component component: null
    // Set on the object when it is made.
    property var initialProperties: ({})
    readonly property Item item: host.made
    property Item made: null
    property bool ready: false

    implicitWidth: host.made ? host.made.implicitWidth : 0
    implicitHeight: host.made ? host.made.implicitHeight : 0

    function rebuild() {
        if (!host.ready)
            return
        if (host.made)
            host.made.destroy()
        host.made = host.component ? host.component.createObject(host, host.initialProperties) : null
        if (host.made)
            host.made.width = Qt.binding(() => host.width)
    }

    onComponentChanged: host.rebuild()
    Component.onCompleted: {
        host.ready = true
        host.rebuild()
    }
}
