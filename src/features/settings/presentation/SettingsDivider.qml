import QtQuick
import QtQuick.Layouts
import OrvelId.Theme

Rectangle {
    Layout.fillWidth: true
    implicitHeight: 1
    color: AppColors.border
}
