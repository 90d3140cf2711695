import QtQuick
import OrvelId.Ui

// One input of the organisation sheets.
DesktopTextField {
    themeLook: true
    width: parent ? parent.width : implicitWidth
}
