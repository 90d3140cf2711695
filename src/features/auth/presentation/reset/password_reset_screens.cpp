/*
 * Imports the screen's QML plugin and builds, on the first call, the table naming the password
 * reset screen.
 */
#include "password_reset_screens.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrvelId_PasswordResetPlugin)

namespace orvel {

const ScreenTable &passwordResetScreens()
{
    static const ScreenTable table =
        screenTable(QStringLiteral("qrc:/OrvelId/PasswordReset/"), {"ForgotPasswordScreen"});
    return table;
}

} // namespace orvel
