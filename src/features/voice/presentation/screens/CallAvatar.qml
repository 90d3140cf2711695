pragma ComponentBehavior: Bound

import QtQuick
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Voice

// A participant's circle with a letter, a picture or the bot's own look.
Rectangle {
    id: avatar
    property string name
    property string picture
    property bool isAI: false
    property bool isRecorder: false
    property int glyph: 32
    property color plain: AppColors.surface
    radius: width / 2
    color: avatar.isRecorder ? CallLook.tint(CallLook.red, 15) : avatar.isAI ? AppColors.primary : avatar.plain
    AppText {
        anchors.centerIn: parent
        visible: !avatar.isAI && !avatar.isRecorder && !image.ready
        text: avatar.name.length > 0 ? avatar.name.charAt(0).toUpperCase() : "?"
        textFormat: Text.PlainText
        font.pixelSize: avatar.glyph
        font.bold: true
    }
    AppIcon {
        anchors.centerIn: parent
        visible: avatar.isAI || avatar.isRecorder
        name: avatar.isRecorder ? "fiber_manual_record" : "smart_toy"
        size: avatar.glyph
        color: avatar.isRecorder ? CallLook.red : "black"
    }
    CircleImage {
        id: image
        anchors.fill: parent
        source: avatar.isAI || avatar.isRecorder ? "" : avatar.picture
    }
}
