import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui
import OrvelId.L10n
import OrvelId.Router
import OrvelId.AuthScreens

// The brand mark while start-up decides where the user goes.
Item {
    id: screen
    objectName: "splashScreen"

    property RoutePage routePage
    required property SplashScreenModel viewModel
    readonly property SplashScreenModel model: screen.viewModel

    Rectangle {
        anchors.fill: parent
        color: AppColors.surface
    }
    AnimatedBlobBackground {
        anchors.fill: parent
    }
    DesktopWindowChrome {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
    }

    ColumnLayout {
        id: column
        objectName: "splashColumn"
        anchors.centerIn: parent
        spacing: 0

        NumberAnimation on opacity {
            from: 0
            to: 1
            duration: 800
            easing.type: Easing.InQuad
        }

        Item {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 140
            implicitHeight: 140

            SplashRingPainter {
                objectName: "splashRing"
                anchors.centerIn: parent
                width: 128
                height: 128
                RotationAnimator on rotation {
                    from: 0
                    to: 360
                    duration: 8000
                    loops: Animation.Infinite
                }
            }
            Rectangle {
                anchors.centerIn: parent
                width: 80
                height: 80
                radius: 20
                color: AppColors.dark ? "black" : "white"
                Image {
                    anchors.fill: parent
                    anchors.margins: 10
                    source: AppColors.dark ? "image://assets/app_icon_dark.png"
                                           : "image://assets/app_icon_light.png"
                    sourceSize.width: 120
                    sourceSize.height: 120
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                    mipmap: true
                }
            }
        }

        GradientTitle {
            Layout.topMargin: 20
            Layout.alignment: Qt.AlignHCenter
            text: "Orvel ID"
            pointSize: 30
            weight: 700
            letterSpacing: 1.0
        }

        Text {
            Layout.topMargin: 8
            Layout.alignment: Qt.AlignHCenter
            horizontalAlignment: Text.AlignHCenter
            text: L10n.appSubtitle
            textFormat: Text.PlainText
            font.family: "Inter"
            font.pointSize: 13
            color: AppColors.textSecondary
        }
    }
}
