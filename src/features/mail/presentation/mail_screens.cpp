/*
 * Builds the table of mail screens once, on first use, and imports the static QML plugin so that
 * the linker keeps it.
 */
#include "features/mail/presentation/mail_screens.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrvelId_MailPlugin)

namespace orvel {

const ScreenTable &mailScreens()
{
    static const ScreenTable table = screenTable(
        QStringLiteral("qrc:/OrvelId/Mail/"),
        {"MailInboxScreen", "MailDetailScreen", "MailComposeScreen", "MailAddressSetupScreen",
         "MailAppPasswordsScreen"});
    return table;
}

} // namespace orvel
