import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Kyc

// Personal identity verification: the status with its steps, the action that starts or
// continues the vendor's form, and the confirmed data once verified.
Page {
    id: page
    objectName: "kycScreen"

    property var routePage
    required property KycViewModel viewModel

    background: Rectangle { color: AppColors.background }

    Connections {
        target: page.viewModel
        function onNotice(text, isError) { SnackBar.show(page, text, isError) }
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
                text: L10n.kycTitle
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
        }
    }

    Spinner {
        objectName: "kycLoading"
        anchors.centerIn: parent
        width: 36
        height: 36
        color: AppColors.accent
        visible: page.viewModel.body === KycViewModel.Loading
        running: visible
    }

    // Waiting for the review after a completed form.
    ColumnLayout {
        objectName: "kycWaiting"
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 420)
        visible: page.viewModel.body === KycViewModel.Waiting
        spacing: 12
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 80
            implicitHeight: 80
            radius: 40
            color: AppColors.alpha(AppColors.accent, 15)
            AppIcon { anchors.centerIn: parent; name: "hourglass_top"; size: 40; color: AppColors.accent }
        }
        AppText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: L10n.documentsSubmitted
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: AppColors.textPrimary
        }
        AppText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: L10n.documentsSubmittedDesc
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.textSecondary
        }
    }

    ColumnLayout {
        objectName: "kycError"
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 420)
        visible: page.viewModel.body === KycViewModel.Error
        spacing: 16
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 72
            implicitHeight: 72
            radius: 36
            color: AppColors.alpha(AppColors.error, 12)
            AppIcon { anchors.centerIn: parent; name: "error_outline"; size: 36; color: AppColors.error }
        }
        AppText {
            objectName: "kycErrorText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: page.viewModel.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.textSecondary
        }
        Button {
            id: retry
            objectName: "kycRetry"
            Layout.alignment: Qt.AlignHCenter
            text: L10n.retry
            onClicked: page.viewModel.refresh()
            background: Rectangle {
                implicitHeight: 40
                implicitWidth: 140
                radius: 10
                color: "transparent"
                border.color: AppColors.primary
            }
            contentItem: RowLayout {
                spacing: 6
                AppIcon { name: "refresh"; size: 18; color: AppColors.primary }
                AppText {
                    text: retry.text
                    textFormat: Text.PlainText
                    color: AppColors.primary
                }
            }
        }
    }

    Flickable {
        id: list
        objectName: "kycStatusView"
        anchors.fill: parent
        visible: page.viewModel.body === KycViewModel.StatusView
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.DragOverBounds

        PullToRefresh {
            flickable: list
            onRefresh: page.viewModel.refresh()
        }

        ColumnLayout {
            id: column
            width: list.width
            spacing: 16

            // Header band, tinted with the status colour.
            Rectangle {
                objectName: "kycHeader"
                Layout.fillWidth: true
                implicitHeight: header.implicitHeight + 48
                gradient: Gradient {
                    GradientStop { position: 0; color: AppColors.alpha(page.viewModel.statusColour, 18) }
                    GradientStop { position: 1; color: AppColors.alpha(page.viewModel.statusColour, 2) }
                }
                ColumnLayout {
                    id: header
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 48, 520)
                    spacing: 10
                    Rectangle {
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: 88
                        implicitHeight: 88
                        radius: 44
                        color: AppColors.alpha(page.viewModel.statusColour, 15)
                        border.color: AppColors.alpha(page.viewModel.statusColour, 40)
                        border.width: 2
                        AppIcon {
                            anchors.centerIn: parent
                            name: page.viewModel.statusIcon
                            size: 44
                            color: page.viewModel.statusColour
                        }
                    }
                    Rectangle {
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: pill.implicitWidth + 20
                        implicitHeight: pill.implicitHeight + 8
                        radius: 20
                        color: AppColors.alpha(page.viewModel.statusColour, 12)
                        border.color: AppColors.alpha(page.viewModel.statusColour, 30)
                        RowLayout {
                            id: pill
                            anchors.centerIn: parent
                            spacing: 6
                            Rectangle { width: 8; height: 8; radius: 4; color: page.viewModel.statusColour }
                            AppText {
                                objectName: "kycStatusLabel"
                                text: page.viewModel.statusLabel
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: page.viewModel.statusColour
                            }
                        }
                    }
                    AppText {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: page.viewModel.statusDescription
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: AppColors.textSecondary
                    }
                    AppText {
                        objectName: "kycVerifiedAt"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        horizontalAlignment: Text.AlignHCenter
                        text: page.viewModel.verifiedAtText
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: AppColors.textSecondary
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.maximumWidth: 720
                Layout.alignment: Qt.AlignHCenter
                spacing: 16

                // Steps.
                GlassCard {
                    objectName: "kycSteps"
                    Layout.fillWidth: true
                    contentItem: RowLayout {
                        spacing: 0
                        LayoutRepeater {
                            model: page.viewModel.steps
                            delegate: RowLayout {
                                id: step
                                required property var modelData
                                readonly property bool done: step.modelData.done
                                Layout.fillWidth: !step.modelData.last
                                spacing: 8
                                ColumnLayout {
                                    spacing: 6
                                    Rectangle {
                                        Layout.alignment: Qt.AlignHCenter
                                        implicitWidth: 36
                                        implicitHeight: 36
                                        radius: 18
                                        color: step.done ? AppColors.alpha(AppColors.accent, 15) : "transparent"
                                        border.width: 2
                                        border.color: step.done ? AppColors.accent : AppColors.border
                                        AppIcon {
                                            anchors.centerIn: parent
                                            name: step.done ? "check" : "radio_button_unchecked"
                                            size: 18
                                            color: step.done ? AppColors.accent : AppColors.textSecondary
                                        }
                                    }
                                    AppText {
                                        objectName: "kycStepLabel"
                                        Layout.alignment: Qt.AlignHCenter
                                        text: step.modelData.label
                                        textFormat: Text.PlainText
                                        font.pixelSize: 12
                                        font.weight: step.done ? Font.DemiBold : Font.Normal
                                        color: step.done ? AppColors.textPrimary : AppColors.textSecondary
                                    }
                                }
                                Rectangle {
                                    visible: !step.modelData.last
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: 2
                                    Layout.bottomMargin: 20
                                    color: step.done ? AppColors.accent : AppColors.border
                                }
                            }
                        }
                    }
                }

                // Rejection reason.
                Rectangle {
                    objectName: "kycRejection"
                    visible: page.viewModel.rejectionReason.length > 0
                    Layout.fillWidth: true
                    implicitHeight: reason.implicitHeight + 28
                    radius: 12
                    color: AppColors.alpha(AppColors.error, 10)
                    border.color: AppColors.alpha(AppColors.error, 30)
                    RowLayout {
                        id: reason
                        anchors.fill: parent
                        anchors.margins: 14
                        spacing: 10
                        AppIcon { name: "warning_amber"; size: 20; color: AppColors.error }
                        AppText {
                            objectName: "kycRejectionText"
                            Layout.fillWidth: true
                            text: page.viewModel.rejectionReason
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: AppColors.error
                        }
                    }
                }

                // Start, continue or retry.
                Button {
                    id: action
                    objectName: "kycAction"
                    visible: page.viewModel.actionShown
                    Layout.fillWidth: true
                    text: page.viewModel.actionLabel
                    onClicked: page.viewModel.startVerification()
                    background: Rectangle {
                        implicitHeight: 52
                        radius: 14
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: page.viewModel.statusColour }
                            GradientStop { position: 1; color: Qt.darker(page.viewModel.statusColour, 1.25) }
                        }
                    }
                    contentItem: Item {
                        implicitHeight: 24
                        RowLayout {
                            anchors.centerIn: parent
                            spacing: 8
                            AppIcon { name: page.viewModel.actionIcon; size: 20; color: "white" }
                            AppText {
                                text: action.text
                                textFormat: Text.PlainText
                                font.pixelSize: 15
                                font.weight: Font.Bold
                                color: "white"
                            }
                        }
                    }
                }

                ColumnLayout {
                    objectName: "kycDataLoading"
                    visible: page.viewModel.dataLoading
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 8
                    Spinner {
                        Layout.alignment: Qt.AlignHCenter
                        width: 24
                        height: 24
                        color: AppColors.accent
                        running: parent.visible
                    }
                    AppText {
                        text: L10n.sumsubDataLoading
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: AppColors.textSecondary
                    }
                }

                SumsubDataCard {
                    objectName: "sumsubDataCard"
                    visible: page.viewModel.dataShown
                    Layout.fillWidth: true
                    personShown: page.viewModel.personShown
                    personRows: page.viewModel.personRows
                    documents: page.viewModel.documents
                    addresses: page.viewModel.addresses
                }
                Button {
                    id: refreshData
                    objectName: "kycRefreshData"
                    visible: page.viewModel.dataShown
                    flat: true
                    Layout.alignment: Qt.AlignHCenter
                    text: L10n.refreshData
                    onClicked: page.viewModel.refreshData()
                    contentItem: RowLayout {
                        spacing: 6
                        AppIcon { name: "refresh"; size: 18; color: AppColors.primary }
                        AppText {
                            text: refreshData.text
                            textFormat: Text.PlainText
                            color: AppColors.primary
                        }
                    }
                }

                // What happens to the user's data.
                GlassCard {
                    objectName: "kycInfo"
                    Layout.fillWidth: true
                    Layout.bottomMargin: 16
                    contentItem: ColumnLayout {
                        spacing: 0
                        LayoutRepeater {
                            model: [
                                { icon: "shield", text: L10n.securityAes },
                                { icon: "schedule", text: L10n.verificationTime },
                                { icon: "notifications", text: L10n.pushNotification }
                            ]
                            delegate: ColumnLayout {
                                id: info
                                required property var modelData
                                required property int index
                                Layout.fillWidth: true
                                spacing: 0
                                RowLayout {
                                    Layout.fillWidth: true
                                    Layout.topMargin: 8
                                    Layout.bottomMargin: 8
                                    spacing: 12
                                    Rectangle {
                                        implicitWidth: 36
                                        implicitHeight: 36
                                        radius: 10
                                        color: AppColors.alpha(AppColors.primary, 12)
                                        AppIcon {
                                            anchors.centerIn: parent
                                            name: info.modelData.icon
                                            size: 18
                                            color: AppColors.primary
                                        }
                                    }
                                    AppText {
                                        Layout.fillWidth: true
                                        text: info.modelData.text
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        font.pixelSize: 13
                                        color: AppColors.textPrimary
                                    }
                                }
                                Rectangle {
                                    visible: info.index < 2
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: 1
                                    color: AppColors.border
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
