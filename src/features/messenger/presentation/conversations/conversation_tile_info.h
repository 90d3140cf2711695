#pragma once

#include "core/utils/json.h"
#include "features/messenger/domain/conversation_entity.h"

#include <QColor>
#include <QString>
#include <optional>

namespace orvel {

class AppLocalizations;

// What one conversation row shows, made from the conversation, the signed-in user and the
// current language's texts. Stateless: rebuilt on every change and on a language switch.
struct ConversationTileInfo
{
    enum class Subtitle { None, Draft, Preview, Participants };
    enum class Avatar { Analyst, Image, Group, Letter };
    // Where a tap leads: the group's topics page, or the chat room.
    enum class Tap { ChatRoom, Topics };

    QString title{};
    QString time{};                    // "HH:mm" local; empty without a last message
    std::optional<QString> preview{};  // the last message as the row reads it
    Subtitle subtitleKind = Subtitle::None;
    QString subtitle{};                // the trimmed draft, the preview or the member count
    QString draftLabel{};              // "Draft: " before a draft
    bool missedCall = false;
    bool pinned = false;
    bool muted = false;
    qint64 unreadCount = 0;
    qint64 mentionCount = 0;
    Avatar avatar = Avatar::Letter;
    QString avatarUrl{};               // http(s) only; empty otherwise
    QString avatarLetter{};            // upper-cased first character of the title, or "?"
    QColor ringColor{};                // invalid: the accent colour
    Tap tap = Tap::ChatRoom;
    QString topicsTitle{};             // the topics page's title (group name, else "Group")

    // Whether the trailing column shows anything beyond an empty 44 px space.
    bool hasTrailing() const;
    // The missed-call pill hides the unread pill; it always reads "1".
    bool showsUnreadPill() const { return !missedCall && unreadCount > 0; }
    bool showsMention() const { return showsUnreadPill() && mentionCount > 0; }

    static ConversationTileInfo from(const ConversationEntity &c,
                                     const std::optional<QString> &currentUserId,
                                     const AppLocalizations &texts, bool pinned,
                                     const QString &apiBase = {});

    bool operator==(const ConversationTileInfo &) const = default;
};

// The row title: "AI Analyst", a group's or channel's name (else "Group"), else the other
// user's name (else "User").
QString conversationTitle(const ConversationEntity &c, const AppLocalizations &texts);
// The actions sheet's and delete dialog's name of a conversation.
QString conversationActionName(const ConversationEntity &c, const AppLocalizations &texts);
// A system message's content as a line of text; content that is not a known action as given.
QString systemMessageText(const QString &content, const AppLocalizations &texts);
// The last message as a row previews it; none without content.
std::optional<QString> conversationPreview(const ConversationEntity &c,
                                           const std::optional<QString> &currentUserId,
                                           const AppLocalizations &texts);
bool isMissedCall(const ConversationEntity &c, const std::optional<QString> &currentUserId,
                  const AppLocalizations &texts);
// An image address the views may load: http(s) as given, a relative one against `apiBase`;
// anything else (file:, data:, qrc:, javascript:) gives "".
QString loadableImageUrl(const QString &raw, const QString &apiBase);
// The upper-cased first character of a name, "?" when it is empty.
QString avatarLetterOf(const QString &name);

// One incoming contact request as its tile shows it.
struct ContactRequestTileInfo
{
    QString id{};
    QString senderId{};
    QString name{};
    QString subtitle{};
    QString avatarUrl{};
    QString avatarLetter{};
    QColor ringColor{};

    static ContactRequestTileInfo from(const Json &record, const AppLocalizations &texts,
                                       const QString &apiBase = {});
};

} // namespace orvel
