/*
 * Selects and orders the conversations to be listed. filteredConversations() does the work on
 * pointers: it drops types without a row, splits archived from active, applies the name query and
 * the chip, and then sorts. filterConversations() copies that result for callers that need their
 * own list. unreadTotal() is independent of the filter and looks only at the archive mark.
 */
#include "conversation_filter.h"

#include <algorithm>

namespace orvel {

bool isListableType(const QString &type)
{
    using namespace conversation_type;
    return type != kSaved && type != kAiAnalyst && type != kAiOutbound && type != kAiInformer;
}

QString matchedName(const ConversationEntity &c)
{
    const bool named = c.type == conversation_type::kGroup || c.type == conversation_type::kChannel;
    return (named ? c.name : c.otherUserName).value_or(QString());
}

namespace {

// The final return covers a value outside the enum, which then hides nothing.
bool keptByTab(const ConversationEntity &c, FilterTab tab)
{
    switch (tab) {
    case FilterTab::All: return true;
    case FilterTab::Unread: return c.unreadCount > 0;
    case FilterTab::Personal: return c.type == conversation_type::kDirect;
    case FilterTab::Groups: return c.type == conversation_type::kGroup;
    case FilterTab::Channels: return c.type == conversation_type::kChannel;
    }
    return true;
}

// Whether a comes before b: pinned first, the later pin first, then the later message.
bool listedBefore(const ConversationEntity &a, const ConversationEntity &b)
{
    // A difference in being pinned decides at once. Between two pinned chats only the pin time
    // counts, so a new message never moves a pinned chat. Equal times give false both ways, which
    // the sort needs as a strict ordering and which leaves such chats in their input order.
    if (a.chatPinnedAt.has_value() != b.chatPinnedAt.has_value())
        return a.chatPinnedAt.has_value();
    if (a.chatPinnedAt)
        return b.chatPinnedAt->isBefore(*a.chatPinnedAt);
    if (a.lastMessageAt.has_value() != b.lastMessageAt.has_value())
        return a.lastMessageAt.has_value();
    return a.lastMessageAt && b.lastMessageAt->isBefore(*a.lastMessageAt);
}

} // namespace

std::vector<const ConversationEntity *>
filteredConversations(const QList<ConversationEntity> &conversations,
                      const ConversationFilter &filter, bool archivedOnly)
{
    // Lowered once here and compared with lowered names, so case does not matter. The query is not
    // trimmed here, so a stray space would have to match too.
    const QString query = filter.query.toLower();
    // Sorting pointers: no entity is copied.
    std::vector<const ConversationEntity *> kept;
    kept.reserve(size_t(conversations.size()));
    for (const ConversationEntity &c : conversations) {
        if (!isListableType(c.type) || c.archivedAt.has_value() != archivedOnly)
            continue;
        if (!query.isEmpty() && !matchedName(c).toLower().contains(query))
            continue;
        // The chip is ignored for the archive, and the archived rows also skip the sort below and
        // keep the input order.
        if (!archivedOnly && !keptByTab(c, filter.tab))
            continue;
        kept.push_back(&c);
    }
    if (!archivedOnly)
        std::stable_sort(kept.begin(), kept.end(),
                         [](const ConversationEntity *a, const ConversationEntity *b) {
                             return listedBefore(*a, *b);
                         });
    return kept;
}

QList<ConversationEntity> filterConversations(const QList<ConversationEntity> &conversations,
                                              const ConversationFilter &filter, bool archivedOnly)
{
    const std::vector<const ConversationEntity *> kept =
        filteredConversations(conversations, filter, archivedOnly);
    QList<ConversationEntity> out;
    out.reserve(qsizetype(kept.size()));
    // The copies do not depend on the lifetime of the input list, unlike the pointers.
    for (const ConversationEntity *c : kept)
        out.push_back(*c);
    return out;
}

qint64 unreadTotal(const QList<ConversationEntity> &conversations)
{
    qint64 total = 0;
    for (const ConversationEntity &c : conversations) {
        // Muted chats and types without a row count as well.
        if (!c.archivedAt)
            total += c.unreadCount;
    }
    return total;
}

} // namespace orvel
