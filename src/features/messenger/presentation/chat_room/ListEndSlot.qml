pragma ComponentBehavior: Bound

import QtQuick

// An empty item a list makes from this file as its header; the page parents its own content
// into it. (A list cannot create a bound inline component as its header in this Qt.)
Item {
    objectName: "listEndSlot"
}
