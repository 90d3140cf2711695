pragma Singleton
import QtQuick

// A list's header or footer for pages that declare its content inline. This Qt cannot create a
// page's own (bound) component as a list's header or footer: the list makes this empty slot,
// declared here outside any page, and the page parents its content into `headerItem` or
// `footerItem`. The slot is as large as what it holds.
QtObject {
    readonly property Component slot: Component {
        Item {
            implicitWidth: childrenRect.x + childrenRect.width
            implicitHeight: childrenRect.y + childrenRect.height
        }
    }
}
