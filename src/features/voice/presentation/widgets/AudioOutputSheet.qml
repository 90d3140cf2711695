pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Voice

// The call's outputs and the other participants' volume. `open()` after `entries` is set.
AppBottomSheet {
    id: sheet
    objectName: "audioOutputSheet"

    required property CallAudioController audio
    // Each: "id", "name", "icon".
    property var entries: []

    contentItem: Item {
        implicitHeight: sheetColumn.implicitHeight + 52
        ColumnLayout {
            id: sheetColumn
            x: 24
            y: 28
            width: parent.width - 48
            spacing: 4

            AppText {
                Layout.fillWidth: true
                Layout.bottomMargin: 8
                text: L10n.voiceAudioOutput
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }

            LayoutRepeater {
                model: sheet.entries
                delegate: Rectangle {
                    id: row
                    required property var modelData
                    readonly property bool current: row.modelData.id === sheet.audio.output
                    objectName: "audioOutput_" + row.modelData.id
                    Layout.fillWidth: true
                    implicitHeight: 48
                    radius: 10
                    color: row.current ? AppColors.alpha(AppColors.primary, 15) : "transparent"
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        spacing: 12
                        AppIcon {
                            name: row.modelData.icon
                            color: row.current ? AppColors.primary : AppColors.textPrimary
                        }
                        AppText {
                            Layout.fillWidth: true
                            text: row.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: row.current ? AppColors.primary : AppColors.textPrimary
                        }
                        AppIcon {
                            visible: row.current
                            name: "check"
                            color: AppColors.primary
                        }
                    }
                    TapArea {
                        anchors.fill: parent
                        onActivated: {
                            sheet.close()
                            sheet.audio.setAudioOutput(row.modelData.id)
                        }
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.topMargin: 8
                Layout.bottomMargin: 8
                implicitHeight: 1
                color: AppColors.border
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                AppIcon { name: "hearing"; color: AppColors.textSecondary }
                AppText {
                    Layout.fillWidth: true
                    text: L10n.voicePeerVolume
                }
                AppText {
                    objectName: "peerVolumeValue"
                    text: Math.round(volumeSlider.value * 100) + "%"
                    font.weight: Font.DemiBold
                    color: volumeSlider.value > 1.0 ? AppColors.primary : AppColors.textSecondary
                }
            }
            Slider {
                id: volumeSlider
                objectName: "peerVolumeSlider"
                Layout.fillWidth: true
                from: 1.0
                to: 4.0
                stepSize: 0.5
                snapMode: Slider.SnapAlways
                value: sheet.audio.peerVolume
                onMoved: sheet.audio.setPeerVolume(volumeSlider.value)
            }
        }
    }
}
