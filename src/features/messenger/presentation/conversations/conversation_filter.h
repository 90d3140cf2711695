#pragma once

#include "features/messenger/domain/conversation_entity.h"

#include <QList>
#include <QString>
#include <vector>

namespace orvel {

// The chips above the conversation list, in their order.
enum class FilterTab { All, Unread, Personal, Groups, Channels };

// What the list is narrowed by: the selected chip and the name filter (trimmed text).
struct ConversationFilter
{
    FilterTab tab = FilterTab::All;
    QString query{};
    bool operator==(const ConversationFilter &) const = default;
};

// The types that never get a row of their own (the saved tile and the AI entries stand in).
bool isListableType(const QString &type);

// The name the list matches a conversation by, the one its tile shows for groups and
// channels: `name` for GROUP and CHANNEL, `otherUserName` for the others ("" when missing).
QString matchedName(const ConversationEntity &c);

// The rows of the list (or of the archive entry's count, with `archivedOnly`): listable
// types only, archived or not as asked, narrowed by the query; without `archivedOnly` also by
// the chip, then pinned first (the later pin first), then the later last message first (none
// counts as the oldest). The sort is stable: equal keys keep the state's order.
QList<ConversationEntity> filterConversations(const QList<ConversationEntity> &conversations,
                                              const ConversationFilter &filter,
                                              bool archivedOnly = false);

// The same rows as pointers into `conversations` (valid while that list is unchanged), for a
// caller that copies only the entities it keeps.
std::vector<const ConversationEntity *>
filteredConversations(const QList<ConversationEntity> &conversations,
                      const ConversationFilter &filter, bool archivedOnly = false);

// The unread messages of every conversation that is not archived, of any type.
qint64 unreadTotal(const QList<ConversationEntity> &conversations);

} // namespace orvel
