pragma ComponentBehavior: Bound

import QtQuick

// Above the composer while a message is answered: its sender and its text or file.
EditPreviewBar {
    objectName: "replyPreviewBar"
    property string senderLabel
    showIcon: false
    label: senderLabel
}
