/*
 * Builds the contacts feature's screen table once, on first use, and imports its static QML
 * plugin.
 */
#include "contacts_screens.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrvelId_ContactsPlugin)

namespace orvel {

const ScreenTable &contactsScreens()
{
    static const ScreenTable table =
        screenTable(QStringLiteral("qrc:/OrvelId/Contacts/"), {"ContactsScreen"});
    return table;
}

} // namespace orvel
