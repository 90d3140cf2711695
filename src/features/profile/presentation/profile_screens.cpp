/*
 * Builds the table of the four profile pages once, on first use, and hands out that same instance
 * afterwards.
 */
#include "profile_screens.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrvelId_ProfilePlugin)

namespace orvel {

const ScreenTable &profileScreens()
{
    static const ScreenTable table =
        screenTable(QStringLiteral("qrc:/OrvelId/Profile/"),
                    {"ProfileScreen", "EditProfileScreen", "AiTwinScreen", "QrScannerScreen"});
    return table;
}

} // namespace orvel
