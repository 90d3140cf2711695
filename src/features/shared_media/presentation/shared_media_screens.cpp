/*
 * Builds the screen table on the first call and returns that same instance afterwards.
 */
#include "features/shared_media/presentation/shared_media_screens.h"

#include <QtQml/qqmlextensionplugin.h>

// Links in the statically built QML plugin; the macro must stay outside any namespace.
Q_IMPORT_QML_PLUGIN(OrvelId_SharedMediaPlugin)

namespace orvel {

const ScreenTable &sharedMediaScreens()
{
    static const ScreenTable table =
        screenTable(QStringLiteral("qrc:/OrvelId/SharedMedia/"), {"SharedMediaScreen"});
    return table;
}

} // namespace orvel
