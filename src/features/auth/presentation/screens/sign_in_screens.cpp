#include "sign_in_screens.h"

#include <QStringList>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrvelId_AuthScreensPlugin)

namespace orvel {

QUrl signInScreenComponent(const QString &screen)
{
    static const QStringList kScreens = {
        QStringLiteral("SplashScreen"),
        QStringLiteral("LoginScreen"),
        QStringLiteral("RegisterScreen"),
        QStringLiteral("TwoFAScreen"),
        QStringLiteral("DeviceApprovalWaitingScreen"),
        QStringLiteral("DeviceApprovalRequestScreen"),
        QStringLiteral("PinSetupScreen"),
        QStringLiteral("PinEntryScreen"),
    };
    if (!kScreens.contains(screen))
        return {};
    return QUrl(QStringLiteral("qrc:/OrvelId/AuthScreens/") + screen + QStringLiteral(".qml"));
}

} // namespace orvel
