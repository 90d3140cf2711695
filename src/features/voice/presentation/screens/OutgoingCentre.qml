pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Voice

// Who is being called or joined, with a status line under the name and, while connecting,
// a spinner.
Column {
    id: centre

    required property VoiceCallController viewModel
    property string status
    property bool spinner: false
    readonly property string name: centre.viewModel.outgoingName

    // As wide as the place it is centred in, less a margin: a long name is cut, never run off
    // both edges.
    width: parent ? Math.max(0, parent.width - 48) : implicitWidth
    spacing: 20
    PulsingAvatar {
        anchors.horizontalCenter: parent.horizontalCenter
        color: AppColors.rainbowColorFor(centre.viewModel.routeRoom.length > 0 ? centre.viewModel.routeRoom
                                         : centre.name.length > 0 ? centre.name : "caller")
        CallAvatar {
            width: 96
            height: 96
            name: centre.name
            picture: centre.viewModel.outgoingAvatar
            glyph: 40
            plain: CallLook.tint(AppColors.primary, 15)
        }
    }
    AppText {
        objectName: "callCallee"
        width: centre.width
        horizontalAlignment: Text.AlignHCenter
        visible: centre.name.length > 0
        text: centre.name
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: 24
        font.bold: true
    }
    AppText {
        objectName: "callConnectingStatus"
        width: centre.width
        horizontalAlignment: Text.AlignHCenter
        text: centre.status
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 15
        color: AppColors.textSecondary
    }
    BusyIndicator {
        anchors.horizontalCenter: parent.horizontalCenter
        visible: centre.spinner
        running: centre.spinner
        implicitWidth: 24
        implicitHeight: 24
    }
}
