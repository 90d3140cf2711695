pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n

// One section's card: the gradient badge, the title with the visibility icon, the preview or
// the fill prompt, and a chevron.
GlassCard {
    id: card

    property string title
    property string icon
    property color accent
    property bool filled
    property string preview
    property string visibilityIcon

    signal tapped()

    padding: 14

    TapArea {
        parent: card
        anchors.fill: parent
        onActivated: card.tapped()
        Accessible.role: Accessible.Button
        Accessible.name: card.title
    }

    RowLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 14

        Item {
            implicitWidth: 44
            implicitHeight: 44
            BoxShadow {
                anchors.fill: parent
                boxRadius: 12
                blur: 12
                offsetY: 3
                color: Qt.rgba(card.accent.r, card.accent.g, card.accent.b, 0.4)
            }
            Shape {
                id: badge
                anchors.fill: parent
                layer.enabled: Effects.available(badge)
                layer.samples: 4
                RoundedBoxPath {
                    w: badge.width
                    h: badge.height
                    r: 12
                    // Diagonal: the accent lightened, the accent, the accent darkened.
                    fillGradient: LinearGradient {
                        x1: 0
                        y1: 0
                        x2: badge.width
                        y2: badge.height
                        GradientStop { position: 0.0; color: Qt.lighter(card.accent, 1.3) }
                        GradientStop { position: 0.5; color: card.accent }
                        GradientStop { position: 1.0; color: Qt.darker(card.accent, 1.3) }
                    }
                }
            }
            AppIcon {
                anchors.centerIn: parent
                name: card.icon
                size: 22
                color: "white"
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            RowLayout {
                spacing: 6
                AppText {
                    text: card.title
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: AppColors.textPrimary
                }
                AppIcon {
                    objectName: "visibilityIcon"
                    visible: card.visibilityIcon.length > 0
                    name: card.visibilityIcon
                    size: 14
                    color: AppColors.textSecondary
                }
            }
            AppText {
                objectName: "sectionPreview"
                Layout.fillWidth: true
                text: card.filled ? card.preview : L10n.aboutMeClickToFill
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 13
                color: card.filled ? AppColors.textSecondary
                                   : AppColors.alpha(AppColors.textSecondary, 50)
            }
        }

        AppIcon {
            name: "chevron_right"
            size: 22
            color: AppColors.textSecondary
        }
    }
}
