pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.Router
import OrvelId.L10n
import OrvelId.Sessions

// The account's sessions: this client's first, then the others, each of which can be ended,
// alone or all at once.
Page {
    id: page
    objectName: "sessionsScreen"

    property RoutePage routePage
    required property SessionsViewModel viewModel
    readonly property SessionListModel sessions: page.viewModel.sessions

    background: Rectangle { color: AppColors.background }

    Connections {
        target: page.viewModel
        function onFailed(text) { SnackBar.show(page, text, true) }
    }

    header: ToolBar {
        background: Rectangle { color: AppColors.background }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "backButton"
                visible: !!page.routePage && page.routePage.router.canPop
                onClicked: page.routePage.close()
                contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
            }
            AppText {
                Layout.fillWidth: true
                Layout.leftMargin: 12
                text: L10n.sessions
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
        }
    }

    component SectionLabel: AppText {
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.weight: Font.DemiBold
        font.letterSpacing: 0.5
        color: AppColors.textSecondary
    }

    Spinner {
        anchors.centerIn: parent
        width: 36
        height: 36
        color: AppColors.primary
        visible: page.viewModel.status === SessionsViewModel.Loading
        running: visible
    }

    AppText {
        objectName: "noSessions"
        anchors.centerIn: parent
        visible: page.viewModel.status === SessionsViewModel.Loaded && repeater.count === 0
        text: L10n.noSessions
        textFormat: Text.PlainText
        color: AppColors.textSecondary
    }

    Flickable {
        id: list
        objectName: "sessionsList"
        anchors.fill: parent
        visible: page.viewModel.status === SessionsViewModel.Loaded && repeater.count > 0
        contentHeight: column.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.DragOverBounds

        PullToRefresh {
            flickable: list
            onRefresh: page.viewModel.refresh()
        }

        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: list.width - 32
            spacing: 0

            LayoutRepeater {
                id: repeater
                model: page.sessions
                delegate: ColumnLayout {
                    id: entry
                    required property int index
                    required property string sessionId
                    required property string title
                    required property string deviceIcon
                    required property string place
                    required property string age
                    required property bool isCurrent
                    readonly property bool firstOther: !entry.isCurrent
                                                       && entry.index === (page.sessions.hasCurrent ? 1 : 0)
                    Layout.fillWidth: true
                    spacing: 0

                    SectionLabel {
                        visible: entry.isCurrent
                        Layout.bottomMargin: 8
                        text: page.viewModel.currentHeading
                    }
                    RowLayout {
                        visible: entry.firstOther
                        Layout.fillWidth: true
                        Layout.topMargin: page.sessions.hasCurrent ? 20 : 0
                        Layout.bottomMargin: 8
                        SectionLabel { Layout.fillWidth: true; text: page.viewModel.othersHeading }
                        Button {
                            id: endAll
                            objectName: "endAllButton"
                            flat: true
                            text: page.viewModel.endAllAction
                            onClicked: endAllSheet.open()
                            contentItem: Text {
                                text: endAll.text
                                textFormat: Text.PlainText
                                font.family: "Inter"
                                font.pixelSize: 12
                                color: AppColors.error
                            }
                        }
                    }

                    Rectangle {
                        objectName: "sessionCard"
                        Layout.fillWidth: true
                        Layout.bottomMargin: entry.isCurrent ? 0 : 10
                        implicitHeight: cardRow.implicitHeight + 28
                        radius: 16
                        color: AppColors.card
                        border.width: entry.isCurrent ? 1.5 : 1
                        border.color: entry.isCurrent ? AppColors.alpha(AppColors.primary, 30)
                                                      : AppColors.alpha(AppColors.border, 50)

                        RowLayout {
                            id: cardRow
                            anchors.fill: parent
                            anchors.margins: 14
                            spacing: 14

                            Rectangle {
                                Layout.preferredWidth: 46
                                Layout.preferredHeight: 46
                                radius: 12
                                color: entry.isCurrent ? AppColors.alpha(AppColors.primary, 12)
                                                       : AppColors.surface
                                AppIcon {
                                    anchors.centerIn: parent
                                    name: entry.deviceIcon
                                    size: 22
                                    color: entry.isCurrent ? AppColors.primary : AppColors.textSecondary
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 0
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 8
                                    AppText {
                                        Layout.fillWidth: !entry.isCurrent
                                        Layout.maximumWidth: cardRow.width - 160
                                        text: entry.title
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        font.pixelSize: 14
                                        font.weight: Font.DemiBold
                                        color: AppColors.textPrimary
                                    }
                                    Rectangle {
                                        visible: entry.isCurrent
                                        implicitWidth: pill.implicitWidth + 16
                                        implicitHeight: pill.implicitHeight + 6
                                        radius: 20
                                        color: AppColors.alpha(AppColors.primary, 12)
                                        border.color: AppColors.alpha(AppColors.primary, 30)
                                        RowLayout {
                                            id: pill
                                            anchors.centerIn: parent
                                            spacing: 4
                                            Rectangle { width: 6; height: 6; radius: 3; color: "#22C55E" }
                                            AppText {
                                                text: L10n.currentSessionLabel
                                                textFormat: Text.PlainText
                                                font.pixelSize: 10
                                                font.weight: Font.Bold
                                                color: AppColors.primary
                                            }
                                        }
                                    }
                                    Item { Layout.fillWidth: entry.isCurrent }
                                }
                                RowLayout {
                                    Layout.topMargin: 5
                                    Layout.fillWidth: true
                                    spacing: 3
                                    AppIcon { name: "location_on"; size: 12; color: AppColors.textSecondary }
                                    AppText {
                                        Layout.fillWidth: true
                                        text: entry.place
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        font.pixelSize: 11
                                        color: AppColors.textSecondary
                                    }
                                }
                                RowLayout {
                                    Layout.topMargin: 2
                                    spacing: 3
                                    AppIcon { name: "access_time"; size: 12; color: AppColors.textSecondary }
                                    AppText {
                                        objectName: "sessionAge"
                                        text: entry.age
                                        textFormat: Text.PlainText
                                        font.pixelSize: 11
                                        color: AppColors.textSecondary
                                    }
                                }
                            }
                            Rectangle {
                                objectName: "endSessionButton"
                                visible: !entry.isCurrent
                                Layout.preferredWidth: 34
                                Layout.preferredHeight: 34
                                Layout.leftMargin: 8 - 14
                                radius: 17
                                color: AppColors.alpha(AppColors.error, 10)
                                AppIcon {
                                    anchors.centerIn: parent
                                    name: "logout"
                                    size: 16
                                    color: AppColors.error
                                }
                                TapArea {
                                    anchors.fill: parent
                                    onActivated: {
                                        singleSheet.sessionId = entry.sessionId
                                        singleSheet.open()
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    component ConfirmSheet: AppBottomSheet {
        id: sheet
        asks: true
        property string iconName
        property string title
        property string explanation
        property string actionText
        signal confirmed()

        parent: Overlay.overlay
        modal: true
        padding: 0
        // Ending cannot be undone: the keys start on Cancel, so a stray Enter ends nothing.
        initialFocus: cancelButton

        contentItem: ColumnLayout {
            spacing: 0
            // The sheet's own inner spacing: 24 at the sides, 12 on top, 32 below.
            // The sheet draws its handle; the content starts below it.
            Rectangle {
                Layout.topMargin: 36
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 56
                Layout.preferredHeight: 56
                radius: 28
                color: AppColors.alpha(AppColors.error, 10)
                AppIcon { anchors.centerIn: parent; name: sheet.iconName; size: 28; color: AppColors.error }
            }
            AppText {
                Layout.topMargin: 16
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: sheet.title
                textFormat: Text.PlainText
                font.pixelSize: 17
                font.weight: Font.Bold
                color: AppColors.textPrimary
            }
            AppText {
                objectName: "sheetExplanation"
                Layout.topMargin: 8
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: sheet.explanation
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: AppColors.textSecondary
            }
            RowLayout {
                Layout.topMargin: 24
                Layout.bottomMargin: 32
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.fillWidth: true
                spacing: 12
                Button {
                    id: cancelButton
                    objectName: "sheetCancel"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: L10n.cancel
                    onClicked: sheet.close()
                    background: Rectangle {
                        implicitHeight: 46
                        radius: 12
                        color: "transparent"
                        border.color: AppColors.border
                    }
                    contentItem: Text {
                        text: cancelButton.text
                        textFormat: Text.PlainText
                        font.family: "Inter"
                        font.pixelSize: 14
                        color: AppColors.textSecondary
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                }
                Button {
                    id: actionButton
                    objectName: "sheetAction"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: sheet.actionText
                    onClicked: { sheet.close(); sheet.confirmed() }
                    background: Rectangle {
                        implicitHeight: 46
                        radius: 12
                        color: AppColors.error
                    }
                    contentItem: Text {
                        text: actionButton.text
                        textFormat: Text.PlainText
                        font.family: "Inter"
                        font.pixelSize: 14
                        font.weight: Font.Bold
                        color: "white"
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }
    }

    ConfirmSheet {
        id: singleSheet
        objectName: "endSessionSheet"
        property string sessionId
        iconName: "logout"
        title: L10n.deleteSessionConfirm
        explanation: L10n.deviceLoggedOut
        actionText: L10n.endSessionAction
        onConfirmed: page.viewModel.endSession(singleSheet.sessionId)
    }
    ConfirmSheet {
        id: endAllSheet
        objectName: "endAllSheet"
        iconName: "devices"
        title: page.viewModel.endAllTitle
        explanation: page.viewModel.endAllExplanation
        actionText: page.viewModel.endAllAction
        onConfirmed: page.viewModel.endAllOthers()
    }
}
