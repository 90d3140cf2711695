/*
 * Pulls in the statically linked QML plugin and builds the table of its two screens once, on the
 * first call.
 */
#include "profile_sections_screens.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrvelId_ProfileSectionsPlugin)

namespace orvel {

const ScreenTable &profileSectionsScreens()
{
    static const ScreenTable table = screenTable(QStringLiteral("qrc:/OrvelId/ProfileSections/"),
                                                 {"ProfileSectionsScreen", "EditSectionScreen"});
    return table;
}

} // namespace orvel
