/*
 * Links the static QML plugin and builds the sessions screen table once, on first call.
 */
#include "sessions_screens.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrvelId_SessionsPlugin)

namespace orvel {

const ScreenTable &sessionsScreens()
{
    static const ScreenTable table =
        screenTable(QStringLiteral("qrc:/OrvelId/Sessions/"), {"SessionsScreen"});
    return table;
}

} // namespace orvel
