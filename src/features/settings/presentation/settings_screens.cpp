#include "settings_screens.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrvelId_SettingsPlugin)
// The balance chip in the settings header comes from the billing module.
Q_IMPORT_QML_PLUGIN(OrvelId_BillingPlugin)

namespace orvel {

const ScreenTable &settingsScreens()
{
    static const ScreenTable table =
        screenTable(QStringLiteral("qrc:/OrvelId/Settings/"),
                    {"SettingsScreen", "TrustedDevicesScreen", "WallpaperPickerScreen"});
    return table;
}

} // namespace orvel
