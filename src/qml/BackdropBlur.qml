import QtQuick
import OrvelId.Ui

// What lies behind this item in `source`, blurred and clipped to a rounded box. `source` must
// not contain this item. Nothing is drawn without shader effects, and the effect is loaded
// only where they are: the effects module (and the shader compiler under it, several MiB)
// stays out of a process whose renderer cannot draw it.
Item {
    id: backdrop

    property Item source
    property real sigma: 20
    property real radius: 16
    // How often the blur follows a source that keeps moving (a drifting backdrop); 0: at every
    // change. Each pass re-renders the source and blurs it again, the costliest thing on an
    // idle page; a soft backdrop looks the same re-blurred once a second. Paused while the
    // window is inactive, when nothing behind it drifts.
    property int refreshMs: 0
    readonly property bool active: Effects.available(backdrop) && !!backdrop.source
                                   && width > 0 && height > 0

    Loader {
        id: effect
        objectName: "backdropBlurEffect"
        anchors.fill: parent
        active: Effects.available(backdrop)
        source: "BackdropBlurEffect.qml"
    }
    Binding {
        target: effect.item
        property: "source"
        value: backdrop.source
        when: effect.status === Loader.Ready
    }
    Binding {
        target: effect.item
        property: "sigma"
        value: backdrop.sigma
        when: effect.status === Loader.Ready
    }
    Binding {
        target: effect.item
        property: "radius"
        value: backdrop.radius
        when: effect.status === Loader.Ready
    }
    Binding {
        target: effect.item
        property: "refreshMs"
        value: backdrop.refreshMs
        when: effect.status === Loader.Ready
    }
}
