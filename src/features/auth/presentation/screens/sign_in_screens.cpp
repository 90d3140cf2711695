/*
 * Builds the table of sign-in and unlock screens once, on first call, from screen names under one
 * resource prefix.
 */
#include "sign_in_screens.h"

#include <QtQml/qqmlextensionplugin.h>

// Pulls in the statically linked QML module; the macro must stand outside any namespace.
Q_IMPORT_QML_PLUGIN(OrvelId_AuthScreensPlugin)

namespace orvel {

const ScreenTable &signInScreens()
{
    static const ScreenTable table = screenTable(
        QStringLiteral("qrc:/OrvelId/AuthScreens/"),
        {"SplashScreen", "LoginScreen", "RegisterScreen", "TwoFAScreen",
         "DeviceApprovalWaitingScreen", "DeviceApprovalRequestScreen", "PinSetupScreen",
         "PinEntryScreen"});
    return table;
}

} // namespace orvel
