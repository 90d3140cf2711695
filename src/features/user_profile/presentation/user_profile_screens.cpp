/*
 * Supplies the table of the two profile screens, built once on the first call, and pulls in two
 * statically linked QML plugins.
 */
#include "features/user_profile/presentation/user_profile_screens.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrvelId_UserProfilePlugin)
Q_IMPORT_QML_PLUGIN(OrvelId_SharedMediaPlugin)

namespace orvel {

const ScreenTable &userProfileScreens()
{
    static const ScreenTable table = screenTable(QStringLiteral("qrc:/OrvelId/UserProfile/"),
                                                 {"UserProfileScreen", "EditAliasScreen"});
    return table;
}

} // namespace orvel
