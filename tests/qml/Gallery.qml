import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// Every shared element in its states, and the linkified-text cases, on one page.
Item {
    id: gallery

    width: 1280
    height: 1000
    Material.theme: AppColors.dark ? Material.Dark : Material.Light
    Material.primary: AppColors.primary
    Material.accent: AppColors.primary
    Material.background: AppColors.background
    Material.foreground: AppColors.textPrimary

    Rectangle {
        id: backdrop
        anchors.fill: parent
        color: AppColors.background
        AnimatedBlobBackground {
            id: blobs
            objectName: "blobs"
            anchors.fill: parent
        }
    }

    component Section: AppText {
        textStyle: "titleMedium"
        font.weight: Font.DemiBold
        Layout.topMargin: 8
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 24

        // Column 1: controls.
        ColumnLayout {
            Layout.preferredWidth: 380
            Layout.alignment: Qt.AlignTop
            spacing: 10

            AppText { text: "Headline large"; textStyle: "headlineLarge" }
            AppText { text: "Body medium: the secondary text style"; textStyle: "bodyMedium" }
            Section { text: "Buttons" }
            FilledButton { text: "Filled"; Layout.fillWidth: true }
            OutlinedButton { text: "Outlined"; Layout.fillWidth: true }
            LoadingButton { label: "Continue"; Layout.fillWidth: true }
            LoadingButton { label: "Continue"; isLoading: true; Layout.fillWidth: true }
            LoadingButton { label: "Unavailable"; actionable: false; Layout.fillWidth: true }
            Section { text: "Fields" }
            DesktopTextField {
                Layout.fillWidth: true
                iconName: "mail_outline"
                label: "E-mail"
                text: "anna@orvel.example"
            }
            DesktopTextField {
                objectName: "focusedField"
                Layout.fillWidth: true
                iconName: "lock_outlined"
                label: "Password"
                hint: "At least 8 characters"
                echoMode: TextInput.Password
                suffix: AppIcon { name: "visibility_off_outlined"; size: 20; color: AppColors.textSecondary }
            }
            DesktopTextField {
                Layout.fillWidth: true
                iconName: "person_outline"
                label: "User name"
                text: "taken"
                error: true
            }
            DesktopTextField {
                Layout.fillWidth: true
                label: "Theme look"
                themeLook: true
            }
            RowLayout {
                AppSwitch { text: "On"; checked: true }
                AppSwitch { text: "Off" }
            }
        }

        // Column 2: cards, badges, avatars.
        ColumnLayout {
            Layout.preferredWidth: 380
            Layout.alignment: Qt.AlignTop
            spacing: 12

            Section { text: "Cards" }
            GlassCard {
                Layout.fillWidth: true
                blurSource: backdrop
                AppText { text: "A glass card over the blobs"; textStyle: "bodyLarge" }
            }
            CenteredCard {
                Layout.fillWidth: true
                blurSource: backdrop
                AppText { text: "Centered card"; textStyle: "bodyLarge" }
            }
            HoverLift {
                Layout.fillWidth: true
                implicitHeight: 48
                Rectangle {
                    radius: 12
                    color: AppColors.card
                    border.color: AppColors.border
                    AppText { anchors.centerIn: parent; text: "Hover lift"; textStyle: "labelLarge" }
                }
            }
            Section { text: "Badges" }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                StatusBadge { text: "Active"; color: AppColors.success }
                StatusBadge { text: "Pending"; color: AppColors.warning }
                StatusBadge { text: "Blocked"; color: AppColors.error }
                StatusBadge { text: "Primary"; color: AppColors.primary }
            }
            RowLayout {
                spacing: 24
                PulsingBadge {
                    objectName: "pulsingBadge"
                    active: true
                    color: AppColors.warning
                    borderRadius: 10
                    Rectangle {
                        implicitWidth: 90; implicitHeight: 32; radius: 10; color: AppColors.card
                        AppText { anchors.centerIn: parent; text: "Active"; textStyle: "labelLarge" }
                    }
                }
                PulsingBadge {
                    active: false
                    color: AppColors.warning
                    borderRadius: 10
                    Rectangle {
                        implicitWidth: 90; implicitHeight: 32; radius: 10; color: AppColors.card
                        AppText { anchors.centerIn: parent; text: "Idle"; textStyle: "labelLarge" }
                    }
                }
            }
            Section { text: "Avatars" }
            RowLayout {
                spacing: 28
                Repeater {
                    model: [["Anna", false], ["Мария", true], ["caller", false], ["abc", true]]
                    delegate: ColumnLayout {
                        required property var modelData
                        PulsingAvatar {
                            objectName: "avatar_" + modelData[0]
                            Layout.alignment: Qt.AlignHCenter
                            isSpeaking: modelData[1]
                            color: AppColors.rainbowColorFor(modelData[0])
                            Rectangle {
                                width: 48; height: 48; radius: 24
                                color: AppColors.card
                                AppText {
                                    anchors.centerIn: parent
                                    text: modelData[0].charAt(0)
                                    textStyle: "titleMedium"
                                }
                            }
                        }
                        AppText {
                            Layout.alignment: Qt.AlignHCenter
                            text: modelData[0] + (modelData[1] ? " (speaking)" : "")
                            textStyle: "bodySmall"
                        }
                    }
                }
            }
            EmptyStateView {
                Layout.fillWidth: true
                Layout.topMargin: 16
                icon: "inbox_outlined"
                title: "No messages yet"
                subtitle: "Messages you send and receive show up here."
                gradientColors: [AppColors.primary, "#A855F7"]
                action: OutlinedButton { text: "Start a chat"; implicitWidth: 180 }
            }
        }

        // Column 3: linkified text and window chrome.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 10

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 36
                radius: 8
                color: "#0A1628"
                DesktopWindowChrome { anchors.fill: parent }
            }
            Section { text: "Linkified text" }
            Repeater {
                model: [
                    ["Plain text, nothing to tap.", false, false],
                    ["See (https://orvel.example/docs). And https://a.example/x. now", false, false],
                    ["Open index.html, not v1.2; mail anna@example.com", false, false],
                    ["Hi @anna and @b, not @" + "a".repeat(40), true, false],
                    ["Link https://x.example/@anna holds the mention", true, false],
                    ["**bold a.example** __italic__ ~~strike~~ `code()` and b.example", false, true],
                    ["Spoiler: ||hidden text|| stays hidden until clicked", false, true],
                    ["<b>not bold</b> <img src=x.png> & stays text", false, false],
                    ["**bold** without markup mode", false, false],
                    ["Room: https://app.orvelid.example/room/AB12\u00a0(no-break space)", false, false],
                ]
                delegate: GlassCard {
                    required property var modelData
                    Layout.fillWidth: true
                    padding: 10
                    LinkifiedText {
                        width: parent.width
                        text: modelData[0]
                        mentionColor: modelData[1] ? AppColors.secondary : "transparent"
                        mentionsTappable: modelData[1]
                        richMarkup: modelData[2]
                    }
                }
            }
        }
    }
}
