pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Tenant

// The user's organisations: a card each, opening its detail; the creation sheet.
Page {
    id: page
    objectName: "organizationListScreen"

    property var routePage
    required property OrganizationListViewModel viewModel

    background: Rectangle { color: AppColors.background }

    Connections {
        target: page.viewModel
        function onNotice(text, isError) { SnackBar.show(page, text, isError) }
    }

    header: ToolBar {
        background: Rectangle { color: AppColors.background }
        RowLayout {
            anchors.fill: parent
            anchors.rightMargin: 12
            ToolButton {
                objectName: "backButton"
                visible: !!page.routePage && page.routePage.router.canPop
                onClicked: page.routePage.close()
                contentItem: AppIcon { name: "arrow_back"; size: 22; color: AppColors.textPrimary }
            }
            AppText {
                Layout.fillWidth: true
                Layout.leftMargin: 12
                text: L10n.organizations
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
            Rectangle {
                objectName: "createOrganizationAction"
                implicitWidth: createRow.implicitWidth + 20
                implicitHeight: 32
                radius: 16
                color: AppColors.alpha(AppColors.primary, 10)
                border.color: AppColors.alpha(AppColors.primary, 40)
                RowLayout {
                    id: createRow
                    anchors.centerIn: parent
                    spacing: 4
                    AppIcon { name: "add"; size: 16; color: AppColors.primary }
                    AppText {
                        text: L10n.createOrganization
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: AppColors.primary
                    }
                }
                TapArea {
                    anchors.fill: parent
                    onActivated: createSheet.open()
                }
                function clicked() { createSheet.open() }
            }
        }
    }

    Spinner {
        anchors.centerIn: parent
        width: 36
        height: 36
        color: AppColors.primary
        visible: page.viewModel.body === OrganizationListViewModel.Loading
        running: visible
    }

    ColumnLayout {
        objectName: "noOrganizations"
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 380)
        visible: page.viewModel.body === OrganizationListViewModel.Empty
        spacing: 12
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 80
            implicitHeight: 80
            radius: 40
            color: AppColors.alpha(AppColors.primary, 12)
            AppIcon { anchors.centerIn: parent; name: "business"; size: 40; color: AppColors.primary }
        }
        AppText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: L10n.noOrganizations
            textFormat: Text.PlainText
            font.pixelSize: 18
            font.weight: Font.Bold
            color: AppColors.textPrimary
        }
        AppText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: L10n.noOrganizationsDesc
            textFormat: Text.PlainText
            color: AppColors.textSecondary
        }
        LoadingButton {
            objectName: "emptyCreateOrganization"
            Layout.fillWidth: true
            label: L10n.createOrganization
            onActivated: createSheet.open()
        }
    }

    ListView {
        id: list
        objectName: "organizationList"
        anchors.fill: parent
        anchors.margins: 16
        visible: page.viewModel.body === OrganizationListViewModel.List
        spacing: 10
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        model: page.viewModel.organizations
        delegate: OrganizationCard {
            id: orgCard
            width: list.width
            onActivated: page.viewModel.open(orgCard.tenantId)
        }
        PullToRefresh {
            flickable: list
            onRefresh: page.viewModel.refresh()
        }
    }

    AppBottomSheet {
        id: createSheet
        objectName: "createOrganizationSheet"
        parent: Overlay.overlay
        modal: true
        onAboutToShow: {
            nameField.text = ""
            emailField.text = ""
            websiteField.text = ""
            addressField.text = ""
        }
        // Made for typing: the name takes what is typed at once.
        onOpened: nameField.forceActiveFocus()
        contentItem: ColumnLayout {
            spacing: 12
            RowLayout {
                Layout.topMargin: 28
                Layout.leftMargin: 24
                spacing: 12
                Rectangle {
                    implicitWidth: 40
                    implicitHeight: 40
                    radius: 12
                    color: AppColors.alpha(AppColors.primary, 15)
                    AppIcon { anchors.centerIn: parent; name: "business"; size: 22; color: AppColors.primary }
                }
                AppText {
                    text: L10n.newOrganization
                    textFormat: Text.PlainText
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: AppColors.textPrimary
                }
            }
            Column {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                spacing: 12
                OrgFormField { id: nameField; objectName: "orgNameField"; label: L10n.orgName; iconName: "business"; submitButton: createButton }
                OrgFormField { id: emailField; objectName: "orgEmailField"; label: L10n.orgEmail; iconName: "email"; inputMethodHints: Qt.ImhEmailCharactersOnly; submitButton: createButton }
                OrgFormField { id: websiteField; objectName: "orgWebsiteField"; label: L10n.orgWebsite; iconName: "language"; inputMethodHints: Qt.ImhUrlCharactersOnly; submitButton: createButton }
                OrgFormField { id: addressField; objectName: "orgAddressField"; label: L10n.orgLegalAddress; iconName: "location_on"; submitButton: createButton }
            }
            LoadingButton {
                id: createButton
                objectName: "createOrganizationButton"
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.bottomMargin: 24
                label: L10n.create
                onActivated: {
                    if (page.viewModel.create(nameField.text, emailField.text, websiteField.text,
                                              addressField.text))
                        createSheet.close()
                }
            }
        }
    }
}
