/*
 * Registers the conversation pages under one resource folder and links in the QML plugin that
 * holds them. The table is built on the first call and then shared, so the returned reference
 * stays valid while the process runs.
 */
#include "conversations_screens.h"

#include <QtQml/qqmlextensionplugin.h>

// A statically linked plugin needs this reference, or the linker may drop it.
Q_IMPORT_QML_PLUGIN(OrvelId_ConversationsPlugin)

namespace orvel {

const ScreenTable &conversationsScreens()
{
    static const ScreenTable table = screenTable(QStringLiteral("qrc:/OrvelId/Conversations/"),
                                                 {"ConversationsScreen", "ArchivedChatsScreen",
                                                  "ContactRequestsScreen", "UserSearchScreen",
                                                  "CreateGroupScreen", "AddGroupMembersScreen",
                                                  "TopicsListScreen", "ChannelDirectoryScreen",
                                                  "ShareTargetScreen"});
    return table;
}

} // namespace orvel
