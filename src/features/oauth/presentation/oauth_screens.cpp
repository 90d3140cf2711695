/*
 * Links the OAuth QML plugin and builds, on the first call, one shared screen table.
 */
#include "oauth_screens.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrvelId_OAuthPlugin)

namespace orvel {

const ScreenTable &oauthScreens()
{
    static const ScreenTable table =
        screenTable(QStringLiteral("qrc:/OrvelId/OAuth/"), {"OAuthAuthorizeScreen"});
    return table;
}

} // namespace orvel
