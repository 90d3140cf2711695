import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvelId.Theme
import OrvelId.Ui

// The verification web form's place on the desktop: a notice to verify in the mobile
// application. The form's address is not loaded here, nor shown.
Page {
    id: page
    objectName: "kycWebViewScreen"

    property var routePage

    // Closes the form as completed; a real form would call it when the vendor reports the end.
    function onComplete() {
        if (page.routePage && page.routePage.router.canPop)
            page.routePage.close(true)
    }

    background: Rectangle { color: AppColors.background }

    header: ToolBar {
        background: Rectangle { color: AppColors.background }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "kycWebViewClose"
                onClicked: if (page.routePage) page.routePage.close()
                contentItem: AppIcon { name: "close"; size: 22; color: AppColors.textPrimary }
            }
            AppText {
                Layout.fillWidth: true
                text: "Верификация"
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: AppColors.textPrimary
            }
        }
    }

    AppText {
        objectName: "kycWebViewNotice"
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 560)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font.pixelSize: 16
        color: AppColors.textPrimary
        text: "Верификация через web-форму на Windows будет добавлена в следующем релизе. Пока используйте мобильное приложение Orvel ID для прохождения KYC."
    }
}
