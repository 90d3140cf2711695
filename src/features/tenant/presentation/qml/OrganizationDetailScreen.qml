pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Tenant

// One organisation: header, business verification, contacts and members with their actions.
Page {
    id: page
    objectName: "organizationDetailScreen"

    property var routePage
    required property OrganizationDetailViewModel viewModel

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
                text: L10n.organization
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
            ToolButton {
                objectName: "inviteAction"
                onClicked: inviteSheet.open()
                contentItem: AppIcon { name: "person_add"; size: 22; color: AppColors.primary }
            }
        }
    }

    component SectionTitle: AppText {
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.weight: Font.Medium
        color: AppColors.textSecondary
    }

    Spinner {
        anchors.centerIn: parent
        width: 36
        height: 36
        color: AppColors.primary
        visible: page.viewModel.loading
        running: visible
    }

    Flickable {
        id: body
        objectName: "organizationDetail"
        anchors.fill: parent
        visible: page.viewModel.loaded
        contentHeight: column.implicitHeight + 32
        clip: true

        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: body.width - 32
            spacing: 16

            GlassCard {
                Layout.fillWidth: true
                contentItem: ColumnLayout {
                    spacing: 8
                    RowLayout {
                        spacing: 12
                        Rectangle {
                            Layout.preferredWidth: 56
                            Layout.preferredHeight: 56
                            radius: 14
                            color: AppColors.alpha(AppColors.primary, 15)
                            AppIcon { anchors.centerIn: parent; name: "business"; size: 28; color: AppColors.primary }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            AppText {
                                objectName: "organizationName"
                                Layout.fillWidth: true
                                text: page.viewModel.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 18
                                font.weight: Font.Bold
                                color: AppColors.textPrimary
                            }
                            Flow {
                                Layout.fillWidth: true
                                spacing: 6
                                StatusBadge {
                                    text: page.viewModel.kybLabel
                                    color: OrgPalette.colour(page.viewModel.kybTone)
                                }
                                OrgRolePill {
                                    objectName: "myRole"
                                    visible: page.viewModel.roleLabel.length > 0
                                    label: page.viewModel.roleLabel
                                }
                            }
                        }
                        ToolButton {
                            objectName: "editOrganization"
                            visible: page.viewModel.canManage
                            onClicked: editSheet.open()
                            contentItem: AppIcon { name: "edit"; size: 20; color: AppColors.textSecondary }
                        }
                    }
                    AppText {
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: page.viewModel.description
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: AppColors.textSecondary
                    }
                }
            }

            GlassCard {
                Layout.fillWidth: true
                contentItem: ColumnLayout {
                    spacing: 10
                    SectionTitle { text: L10n.kybBusinessVerificationTitle }
                    RowLayout {
                        spacing: 12
                        AppIcon {
                            name: page.viewModel.kybIcon
                            size: 32
                            color: OrgPalette.colour(page.viewModel.kybTone)
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            StatusBadge {
                                text: page.viewModel.kybLabel
                                color: OrgPalette.colour(page.viewModel.kybTone)
                            }
                            AppText {
                                Layout.fillWidth: true
                                text: page.viewModel.kybDescription
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 12
                                color: AppColors.textSecondary
                            }
                        }
                    }
                    LoadingButton {
                        objectName: "startKyb"
                        visible: page.viewModel.canStartKyb
                        Layout.fillWidth: true
                        label: L10n.kybVerification
                        onActivated: page.viewModel.startKyb()
                    }
                }
            }

            GlassCard {
                objectName: "contactsCard"
                visible: page.viewModel.contactsShown
                Layout.fillWidth: true
                contentItem: ColumnLayout {
                    spacing: 8
                    SectionTitle { text: L10n.contacts }
                    LayoutRepeater {
                        model: [
                            { icon: "language", shown: page.viewModel.hasWebsite, value: page.viewModel.website },
                            { icon: "email", shown: page.viewModel.hasEmail, value: page.viewModel.email },
                            { icon: "phone", shown: page.viewModel.hasPhone, value: page.viewModel.phone }
                        ]
                        delegate: RowLayout {
                            id: contact
                            required property var modelData
                            visible: contact.modelData.shown
                            spacing: 8
                            AppIcon { name: contact.modelData.icon; size: 16; color: AppColors.secondary }
                            AppText {
                                Layout.fillWidth: true
                                text: contact.modelData.value
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: AppColors.textPrimary
                            }
                        }
                    }
                }
            }

            GlassCard {
                Layout.fillWidth: true
                contentItem: ColumnLayout {
                    spacing: 10
                    RowLayout {
                        Layout.fillWidth: true
                        SectionTitle {
                            objectName: "membersTitle"
                            Layout.fillWidth: true
                            text: page.viewModel.membersTitle
                        }
                        AppText {
                            objectName: "invitePlus"
                            visible: page.viewModel.canManage
                            text: L10n.invitePlus
                            textFormat: Text.PlainText
                            color: AppColors.primary
                            function clicked() { inviteSheet.open() }
                            TapArea {
                                anchors.fill: parent
                                onActivated: inviteSheet.open()
                            }
                        }
                    }
                    LayoutRepeater {
                        model: page.viewModel.members
                        delegate: OrgMemberRow {
                            id: memberRow
                            Layout.fillWidth: true
                            offeredRoleLabels: page.viewModel.offeredRoleLabels
                            onRoleChosen: (offered) => page.viewModel.changeRole(memberRow.memberKey, offered)
                            onCallChosen: page.viewModel.callMember(memberRow.memberKey)
                            onRemoveChosen: {
                                removeDialog.memberKey = memberRow.memberKey
                                removeDialog.open()
                            }
                        }
                    }
                }
            }
        }
    }

    OrgInviteSheet {
        id: inviteSheet
        roleLabels: page.viewModel.offeredRoleLabels
        onSubmitted: (email, offered) => {
            if (page.viewModel.invite(email, offered))
                inviteSheet.close()
        }
    }

    OrgEditSheet {
        id: editSheet
        name: page.viewModel.name
        email: page.viewModel.email
        website: page.viewModel.website
        address: page.viewModel.address
        onSubmitted: (name, email, website, address) => {
            if (page.viewModel.save(name, email, website, address))
                editSheet.close()
        }
    }

    ConfirmDialog {
        id: removeDialog
        objectName: "removeMemberDialog"
        property string memberKey
        parent: Overlay.overlay
        title: L10n.removeMember
        text: page.viewModel.removeConfirmText(removeDialog.memberKey)
        confirmText: L10n.delete
        cancelName: "removeCancel"
        acceptName: "removeConfirm"
        onAccepted: page.viewModel.removeMember(removeDialog.memberKey)
    }
}
