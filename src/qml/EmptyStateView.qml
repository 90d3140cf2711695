import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import OrvelId.Theme

// What an empty list shows: a breathing gradient circle with an icon, a title, an optional
// subtitle and an optional action. `gradientColors` needs at least one colour.
Item {
    id: view

    property string icon
    property string title
    property string subtitle
    property var gradientColors: [AppColors.primary, AppColors.primaryDark]
    property Item action

    // 0 to 1 and back over 2600 ms, without end, while it can be seen (see BreathingValue).
    readonly property real breath: breathing.value
    readonly property color firstColor: view.gradientColors.length > 0 ? view.gradientColors[0]
                                                                       : AppColors.primary
    readonly property color lastColor: view.gradientColors.length > 0
                                       ? view.gradientColors[view.gradientColors.length - 1]
                                       : AppColors.primaryDark

    implicitWidth: column.implicitWidth + 64
    implicitHeight: column.implicitHeight

    onActionChanged: if (action) action.parent = actionSlot

    BreathingValue {
        id: breathing
        halfPeriod: 2600
        eased: false
        running: view.visible && view.Window.active
    }

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(implicitWidth, view.width - 64)
        spacing: 0

        Item {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 96
            implicitHeight: 96
            scale: 1 + 0.05 * Math.sin(Math.PI * view.breath)

            GlowCircle {
                anchors.centerIn: parent
                innerRadius: 48
                spread: 4
                blur: 28
                color: view.firstColor
                opacity: 0.35 + 0.25 * view.breath
            }
            Shape {
                id: circle
                anchors.fill: parent
                layer.enabled: Effects.available(circle)
                layer.samples: 4
                ShapePath {
                    strokeColor: Qt.rgba(1, 1, 1, 0.18)
                    strokeWidth: 2
                    fillGradient: LinearGradient {
                        x1: 0; y1: 0; x2: 96; y2: 96
                        GradientStop { position: 0; color: view.firstColor }
                        GradientStop { position: 1; color: view.lastColor }
                    }
                    startX: 95
                    startY: 48
                    PathAngleArc {
                        centerX: 48; centerY: 48; radiusX: 47; radiusY: 47
                        startAngle: 0; sweepAngle: 360
                    }
                }
            }
            AppIcon {
                anchors.centerIn: parent
                name: view.icon
                size: 42
                color: "white"
            }
        }
        Text {
            Layout.topMargin: 24
            Layout.fillWidth: true
            text: view.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.family: "Inter"
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: AppColors.textPrimary
        }
        Text {
            Layout.topMargin: 8
            Layout.fillWidth: true
            visible: view.subtitle.length > 0
            text: view.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.family: "Inter"
            font.pixelSize: 13
            lineHeightMode: Text.ProportionalHeight
            lineHeight: 1.4
            color: AppColors.textSecondary
        }
        Item {
            id: actionSlot
            Layout.topMargin: 20
            Layout.alignment: Qt.AlignHCenter
            visible: !!view.action
            implicitWidth: view.action ? view.action.implicitWidth : 0
            implicitHeight: view.action ? view.action.implicitHeight : 0
        }
    }
}
