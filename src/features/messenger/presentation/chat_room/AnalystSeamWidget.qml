import QtQuick
import OrvelId.Theme
import OrvelId.Ui

// What the analyst did for a reply, on one line in a small chip.
Rectangle {
    id: chip

    property string text

    objectName: "analystSeam"
    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 6
    radius: height / 2
    color: AppColors.alpha(AppColors.textSecondary, 10)

    AppText {
        id: label
        anchors.centerIn: parent
        text: chip.text
        font.pixelSize: 11
        color: AppColors.textSecondary
        maximumLineCount: 1
        elide: Text.ElideRight
    }
}
