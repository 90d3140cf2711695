/*
 * Builds the table of this feature's three screens once, at the first call, and imports the static
 * QML plugin belonging to them.
 */
#include "features/group_settings/presentation/group_settings_screens.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrvelId_GroupSettingsPlugin)

namespace orvel {

const ScreenTable &groupSettingsScreens()
{
    static const ScreenTable table =
        screenTable(QStringLiteral("qrc:/OrvelId/GroupSettings/"), {"GroupSettingsScreen", "ChatInviteScreen", "ChannelSettingsScreen"});
    return table;
}

} // namespace orvel
