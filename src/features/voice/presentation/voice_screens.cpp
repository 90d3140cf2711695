/*
 * Links in the voice QML plugin and builds, once, the table that locates the call screen.
 */
#include "voice_screens.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrvelId_VoicePlugin)

namespace orvel {

const ScreenTable &voiceScreens()
{
    static const ScreenTable table =
        screenTable(QStringLiteral("qrc:/OrvelId/Voice/"), {"VoiceCallScreen"});
    return table;
}

} // namespace orvel
