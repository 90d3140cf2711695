import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Router

// The frame of the signed-in sections until the desktop shell arrives: a title bar with the
// section, an activity bar, and the sections' own navigator beside it.
Page {
    id: shell

    property var routePage
    readonly property string path: shell.routePage ? shell.routePage.location : ""
    readonly property var sections: [
        { label: "Messenger", path: "/dashboard/messenger" },
        { label: "Assistant", path: "/dashboard/assistant" },
        { label: "Calendar", path: "/dashboard/calendar" },
        { label: "Notes", path: "/dashboard/notes" },
        { label: "Contacts", path: "/dashboard/contacts" },
        { label: "Calls", path: "/dashboard/call-history" },
        { label: "Mail", path: "/mail" },
        { label: "Wallet", path: "/dashboard/billing/wallet" },
        { label: "Profile", path: "/dashboard/profile" },
        { label: "Settings", path: "/dashboard/settings" }
    ]

    function sectionOf(path) {
        for (const s of sections) {
            if (path === s.path || path.startsWith(s.path + "/"))
                return s
        }
        return null
    }

    objectName: "desktopShell"

    header: ToolBar {
        Label {
            anchors.verticalCenter: parent.verticalCenter
            x: 16
            text: {
                const s = shell.sectionOf(shell.path)
                return s ? "Orvel ID — " + s.label : "Orvel ID"
            }
            textFormat: Text.PlainText
            font.bold: true
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Pane {
            Layout.fillHeight: true
            Layout.preferredWidth: 168
            padding: 4
            ColumnLayout {
                anchors.fill: parent
                spacing: 2
                Repeater {
                    model: shell.sections
                    delegate: ItemDelegate {
                        required property var modelData
                        Layout.fillWidth: true
                        text: modelData.label
                        highlighted: {
                            const s = shell.sectionOf(shell.path)
                            return !!s && s.path === modelData.path
                        }
                        onClicked: shell.routePage.router.go(modelData.path)
                    }
                }
                Item { Layout.fillHeight: true }
            }
        }

        RouterStackView {
            objectName: "shellNavigator"
            Layout.fillWidth: true
            Layout.fillHeight: true
            pageStack: shell.routePage ? shell.routePage.nested : null
        }
    }
}
