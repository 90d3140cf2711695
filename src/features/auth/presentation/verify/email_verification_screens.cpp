#include "email_verification_screens.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrvelId_EmailVerificationPlugin)

namespace orvel {

const ScreenTable &emailVerificationScreens()
{
    static const ScreenTable table =
        screenTable(QStringLiteral("qrc:/OrvelId/EmailVerification/"), {"VerifyEmailScreen"});
    return table;
}

} // namespace orvel
