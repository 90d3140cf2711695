/*
 * Links the assistant's three statically built QML plugins into the program and names the
 * feature's screens, with their resource folder, for the router.
 */
#include "assistant_screens.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrvelId_AssistantPlugin)
Q_IMPORT_QML_PLUGIN(OrvelId_AssistantChatPlugin)
Q_IMPORT_QML_PLUGIN(OrvelId_AssistantVoicePlugin)

namespace orvel {

const ScreenTable &assistantScreens()
{
    static const ScreenTable table =
        screenTable(QStringLiteral("qrc:/OrvelId/Assistant/"), {"AssistantScreen"});
    return table;
}

} // namespace orvel
