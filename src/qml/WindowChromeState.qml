pragma Singleton
import QtQuick

// How many window strips a page shows itself, so the root view adds its own strip only above
// pages that have none.
QtObject {
    property int pageStrips: 0
}
