import QtQuick
import QtQuick.Layouts
import OrvelId.Router
import OrvelId.Dashboard

// The frame of every signed-in section: title bar with the window buttons, the activity bar,
// and the section's own navigator beside it, all inside the keyboard shortcuts. One instance
// lives while any section is shown; changing sections replaces only the content. A focus
// scope, so the focus the navigator gives the shell lands inside the shortcuts.
FocusScope {
    id: shell
    objectName: "desktopShell"

    property RoutePage routePage
    // Made by the shell's route; absent until start-up has the services (the shell then shows
    // no more than its frame), so not required.
    property DesktopShellController viewModel
    readonly property DesktopShellController controller: shell.viewModel

    Binding {
        target: shell.controller
        when: !!shell.controller
        property: "location"
        value: shell.routePage ? shell.routePage.location : ""
    }

    ShortcutDispatcher {
        id: shortcuts
        objectName: "shortcutDispatcher"
        anchors.fill: parent
        focus: true
        router: shell.routePage ? shell.routePage.router : null
        shellPage: shell.routePage ?? null

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            TitleBar {
                objectName: "titleBar"
                Layout.fillWidth: true
                title: shell.controller ? shell.controller.title : ""
            }

            RealtimeBanner {
                Layout.fillWidth: true
                visible: !!shell.controller && shell.controller.realtimeDown
                retrying: !!shell.controller && shell.controller.realtimeRetrying
                onRetry: shell.controller.retryRealtime()
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0

                ActivityBar {
                    objectName: "activityBar"
                    Layout.fillHeight: true
                    controller: shell.controller
                }

                RouterStackView {
                    objectName: "shellNavigator"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    pageStack: shell.routePage ? shell.routePage.nested : null
                }
            }
        }
    }

    Component.onCompleted: {
        if (!shell.controller)
            return
        shell.controller.shown = true
        shell.controller.showSheetsOver(shell)
        shell.controller.startAfterFirstFrame(shell)
    }
    Component.onDestruction: {
        if (shell.controller)
            shell.controller.shown = false
    }
}
