import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme

// The frame of the pages outside the shell (sign-in, onboarding): drifting blobs on the
// surface colour, the window strip on top, and the page's column below it, centred in a
// card and scrollable from 600 px of width, edge to edge with 16 px margins below that.
Item {
    id: scaffold

    default property Item child
    property real maxWidth: 480
    readonly property bool wide: scaffold.width >= 600

    onChildChanged: place()
    onWideChanged: place()

    function place() {
        if (!scaffold.child)
            return
        scaffold.child.parent = scaffold.wide ? cardSlot : narrowSlot
    }

    Rectangle {
        anchors.fill: parent
        color: AppColors.surface
    }
    AnimatedBlobBackground {
        id: blobs
        anchors.fill: parent
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        DesktopWindowChrome {
            Layout.fillWidth: true
        }

        Flickable {
            id: scroller
            objectName: "scaffoldScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: scaffold.wide
            clip: true
            contentWidth: width
            contentHeight: Math.max(height, card.implicitHeight + 48)
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            CenteredCard {
                id: card
                objectName: "scaffoldCard"
                visible: scaffold.wide
                blurSource: blobs
                width: Math.min(scaffold.maxWidth, scroller.width - 48)
                x: (scroller.width - width) / 2
                y: Math.max(24, (scroller.contentHeight - implicitHeight) / 2)
                contentItem: Item {
                    id: cardSlot
                    implicitWidth: scaffold.child ? scaffold.child.implicitWidth : 0
                    implicitHeight: scaffold.child ? scaffold.child.implicitHeight : 0
                }
            }
        }

        Item {
            id: narrowSlot
            objectName: "scaffoldNarrow"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            visible: !scaffold.wide
        }
    }

    Binding {
        when: !!scaffold.child
        target: scaffold.child
        property: "width"
        value: scaffold.wide ? cardSlot.width : narrowSlot.width
    }
}
