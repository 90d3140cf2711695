#include "chat_room_screens.h"

#include <QtQml/qqmlextensionplugin.h>

// The room's views and the modules they import that nothing else imports yet.
Q_IMPORT_QML_PLUGIN(OrvelId_MessengerPlugin)
Q_IMPORT_QML_PLUGIN(OrvelId_PresencePlugin)

namespace orvel {

const ScreenTable &chatRoomScreens()
{
    static const ScreenTable table =
        screenTable(QStringLiteral("qrc:/OrvelId/Messenger/"), {"ChatRoomScreen", "PinnedMessagesScreen",
                     "FullScreenImageGallery", "FullScreenVideoPlayer"});
    return table;
}

} // namespace orvel
