/*
 * Imports the settings QML plugin and names its three screens under their resource path, in a
 * table built once.
 */
#include "settings_screens.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrvelId_SettingsPlugin)

namespace orvel {

const ScreenTable &settingsScreens()
{
    static const ScreenTable table =
        screenTable(QStringLiteral("qrc:/OrvelId/Settings/"),
                    {"SettingsScreen", "TrustedDevicesScreen", "WallpaperPickerScreen"});
    return table;
}

} // namespace orvel
