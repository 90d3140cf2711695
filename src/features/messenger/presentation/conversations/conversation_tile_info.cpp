/*
 * Turns conversation entities and contact request records into the ready texts, colours and image
 * addresses that a tile shows. ConversationTileInfo::from() drives the work: it takes the title
 * first, derives the letter and ring colour from it, and chooses the subtitle from the draft, the
 * last message or the number of participants. The free functions do the single steps and depend
 * only on their arguments. Contact requests take a shorter path through the same image and letter
 * helpers.
 */
#include "conversation_tile_info.h"

#include "core/theme/rainbow.h"
#include "core/utils/json_bounded.h"
#include "core/utils/outside_text.h"
#include "l10n/app_localizations.h"

#include <QUrl>

namespace orvel {

namespace {

// Groups and channels carry their own name and picture; for the other types those of the other
// user are used.
bool isNamedType(const QString &type)
{
    return type == conversation_type::kGroup || type == conversation_type::kChannel;
}

// Missing fields read as empty, so callers can compare or insert the value without unwrapping it.
QString textOf(const Json &object, const char *key)
{
    return stringAt(object, key).value_or(QString());
}

} // namespace

QString conversationTitle(const ConversationEntity &c, const AppLocalizations &texts)
{
    if (c.type == conversation_type::kAiAnalyst)
        return texts.aiAnalystTitle();
    return conversationActionName(c, texts);
}

// The default text replaces only a missing name. A name that is present goes through shownName(),
// even when it is empty.
QString conversationActionName(const ConversationEntity &c, const AppLocalizations &texts)
{
    if (isNamedType(c.type))
        return c.name ? shownName(*c.name) : texts.chatGroup();
    return c.otherUserName ? shownName(*c.otherUserName) : texts.messengerUserDefault();
}

// Content that is not a JSON object, or whose action is unknown, comes back unchanged, so a
// plain-text system message still shows. A missing actor or target becomes an empty string in the
// sentence.
QString systemMessageText(const QString &content, const AppLocalizations &texts)
{
    const std::optional<Json> json = parseBoundedJson(content);
    if (!json || !json->is_object())
        return content;
    const QString action = textOf(*json, "action");
    const QString actor = textOf(*json, "actor");
    const QString target = textOf(*json, "target");
    if (action == u"group_created")
        return texts.groupCreated();
    if (action == u"member_added")
        return texts.memberJoined(target);
    if (action == u"member_left")
        return texts.memberLeftGroup(actor);
    if (action == u"member_removed")
        return texts.memberWasRemoved(target);
    if (action == u"role_changed")
        return texts.roleChangedTo(target, textOf(*json, "role"));
    if (action == u"message_pinned")
        return texts.messagePinnedBy(actor);
    return content;
}

// No value means there is no last message, which lets the tile fall back to another subtitle; an
// empty message still yields a preview. The steps run in order: system text, contact or poll
// marker, own-message prefix, sender name.
std::optional<QString> conversationPreview(const ConversationEntity &c,
                                           const std::optional<QString> &currentUserId,
                                           const AppLocalizations &texts)
{
    if (!c.lastMessageContent)
        return std::nullopt;
    // A whole system message is read (its JSON form); any other text only as far as it shows.
    const QString content = c.lastMessageIsSystem && c.lastMessageContent->size() <= kShownTextUnits
                                ? *c.lastMessageContent
                                : cutText(*c.lastMessageContent, kPreviewTextUnits);
    // Returns before the markers and prefixes, so a system message never gets a sender in front of
    // it.
    if (c.lastMessageIsSystem)
        return systemMessageText(content, texts);
    QString preview = content;
    static const QString contactPrefix = QStringLiteral("[CONTACT]");
    if (content.startsWith(contactPrefix)) {
        // A card that does not parse, is not an object or has no name shows the default contact
        // text.
        const std::optional<Json> card = parseBoundedJson(content.mid(contactPrefix.size()));
        std::optional<QString> name;
        if (card && card->is_object())
            name = stringAt(*card, "name");
        preview = QStringLiteral("👤 ") + (name ? shownName(*name) : texts.convDefaultContact());
    }
    // A poll reads as its question, not as the JSON it travels in.
    static const QString pollPrefix = QStringLiteral("[POLL]");
    if (content.startsWith(pollPrefix)) {
        std::optional<QString> question;
        if (content.size() <= 16 * 1024)
            if (const std::optional<Json> poll = parseBoundedJson(content.mid(pollPrefix.size()).toUtf8(), 8);
                poll && poll->is_object())
                question = stringAt(*poll, "question");
        // A poll that is too long, unreadable or without a question falls back to the general word
        // for a poll.
        preview = QStringLiteral("📊 ") + question.value_or(texts.messengerPoll());
    }
    // Both ids must be known, so a message without a sender id is not taken for the user's own.
    // This test comes before the group case, so an own message in a group gets the "you" prefix
    // and not the user's name.
    if (c.lastMessageSenderId && currentUserId && *c.lastMessageSenderId == *currentUserId)
        return texts.messengerYouPrefix(preview);
    if (isNamedType(c.type) && c.lastMessageSenderName) {
        // A long name is cut here: the one preview line is for the message.
        constexpr qsizetype kSenderUnits = 32;
        QString sender = shownName(*c.lastMessageSenderName);
        // A name of 40 units is cut with a limit of 31, which leaves one unit for the ellipsis
        // within the 32.
        if (sender.size() > kSenderUnits)
            sender = cutText(sender, kSenderUnits - 1) + QStringLiteral("…");
        return sender + QStringLiteral(": ") + preview;
    }
    return preview;
}

// A call counts as missed only while the chat has unread messages and the sender is not known to
// be the current user. Reading the chat therefore removes the mark.
bool isMissedCall(const ConversationEntity &c, const std::optional<QString> &currentUserId,
                  const AppLocalizations &texts)
{
    if (!c.lastMessageIsSystem || !c.lastMessageContent || c.unreadCount < 1)
        return false;
    if (c.lastMessageSenderId && currentUserId && *c.lastMessageSenderId == *currentUserId)
        return false;
    const QString &content = *c.lastMessageContent;
    // The stored text need not be in the interface language, so the English and Russian wordings
    // are tested along with the current one.
    return content.contains(texts.messengerMissedCall()) ||
           content.contains(QStringLiteral("Missed call")) ||
           content.contains(QStringLiteral("Пропущенный звонок"));
}

// Returns an encoded absolute http or https address, or an empty string when the text cannot give
// one. Callers treat empty as "no picture" and choose a substitute.
QString loadableImageUrl(const QString &raw, const QString &apiBase)
{
    if (raw.trimmed().isEmpty())
        return {};
    const QString text = raw.trimmed();
    QUrl url(text);
    if (url.scheme().isEmpty()) {
        // Relative: under the API base, whatever the text holds ("//host" stays a path).
        if (apiBase.isEmpty())
            return {};
        QString base = apiBase;
        // Trailing slashes go so that the join below adds its own: a base ending in "/api/" and
        // the text "img/1.png" give "/api/img/1.png".
        while (base.endsWith(u'/'))
            base.chop(1);
        url = QUrl(base + (text.startsWith(u'/') ? QString() : QStringLiteral("/")) + text);
        // The joined address must keep the host of the API base, otherwise no picture is used.
        if (url.host() != QUrl(apiBase).host())
            return {};
    }
    if (!url.isValid())
        return {};
    const QString scheme = url.scheme().toLower();
    // Applies to absolute and joined addresses alike, so a "file:" or "data:" picture is dropped.
    if ((scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return {};
    return url.toString(QUrl::FullyEncoded);
}

// An emoji at the start of a name takes two UTF-16 units, and taking only one would leave half a
// character. An empty name gives "?".
QString avatarLetterOf(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("?");
    // A whole character, also beyond the first plane.
    const qsizetype length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(length).toUpper();
}

// Being pinned is not among the conditions, so a pin alone does not make this true.
bool ConversationTileInfo::hasTrailing() const
{
    return !time.isEmpty() || unreadCount > 0 || mentionCount > 0 || muted || missedCall;
}

ConversationTileInfo ConversationTileInfo::from(const ConversationEntity &c,
                                                const std::optional<QString> &currentUserId,
                                                const AppLocalizations &texts, bool pinned,
                                                const QString &apiBase)
{
    ConversationTileInfo t;
    t.title = conversationTitle(c, texts);
    if (c.lastMessageAt)
        t.time = c.lastMessageAt->toQDateTime().toLocalTime().toString(QStringLiteral("HH:mm"));
    // Stored even when a draft takes the subtitle, so both stay available.
    t.preview = conversationPreview(c, currentUserId, texts);
    // A draft of nothing but spaces counts as none. Next comes the preview, and only a group
    // without one shows its number of participants; other types keep the default subtitle kind.
    if (c.draft && !c.draft->trimmed().isEmpty()) {
        t.subtitleKind = Subtitle::Draft;
        t.subtitle = c.draft->trimmed();
        t.draftLabel = texts.convDraftLabel() + QStringLiteral(": ");
    } else if (t.preview) {
        t.subtitleKind = Subtitle::Preview;
        t.subtitle = *t.preview;
    } else if (c.type == conversation_type::kGroup) {
        t.subtitleKind = Subtitle::Participants;
        t.subtitle = texts.participantsCount(c.participantCount);
    }
    t.missedCall = isMissedCall(c, currentUserId, texts);
    // Taken from the caller and not from chatPinnedAt, because the archived page shows no chat as
    // pinned.
    t.pinned = pinned;
    t.muted = c.isMuted;
    t.unreadCount = c.unreadCount;
    t.mentionCount = c.mentionCount;

    const bool analyst = c.type == conversation_type::kAiAnalyst;
    // The title must be set by now, since the colour and the letter both come from it. The
    // analyst's colour stays invalid, which stands for the accent colour.
    t.ringColor = analyst ? QColor() : rainbowColorFor(t.title);
    t.avatarLetter = avatarLetterOf(t.title);
    if (analyst) {
        t.avatar = Avatar::Analyst;
    } else {
        const QString raw = (isNamedType(c.type) ? c.avatarUrl : c.otherUserAvatar).value_or(QString());
        t.avatarUrl = loadableImageUrl(raw, apiBase);
        // Tested after the address check, so an unusable address gets the same substitute as a
        // missing one: the group picture for groups, the letter for channels and people.
        if (!t.avatarUrl.isEmpty())
            t.avatar = Avatar::Image;
        else
            t.avatar = c.type == conversation_type::kGroup ? Avatar::Group : Avatar::Letter;
    }
    // Only a group with topics changes what a tap does; elsewhere the tap and the topics title
    // keep their defaults.
    if (c.topicsEnabled && c.type == conversation_type::kGroup) {
        t.tap = Tap::Topics;
        t.topicsTitle = c.name ? shownName(*c.name) : texts.chatGroup();
    }
    return t;
}

ContactRequestTileInfo ContactRequestTileInfo::from(const Json &record,
                                                    const AppLocalizations &texts,
                                                    const QString &apiBase)
{
    ContactRequestTileInfo t;
    // A record that is not an object is replaced by an empty one, so the lookups give empty
    // strings and the tile still shows the default user name.
    const Json object = record.is_object() ? record : Json::object();
    t.id = textOf(object, "id");
    t.senderId = textOf(object, "senderId");
    const QString senderName = textOf(object, "senderName");
    t.name = senderName.isEmpty() ? texts.messengerUserDefault() : shownName(senderName);
    const QString username = textOf(object, "senderUsername");
    const QString section = texts.messengerContactRequestsSection();
    // With the username "anna" and a section called "Requests" this reads "@anna · requests";
    // without a username the section keeps its capital letter.
    t.subtitle = username.isEmpty()
                     ? section
                     : u'@' + username + QStringLiteral(" · ") + section.toLower();
    t.avatarUrl = loadableImageUrl(textOf(object, "senderAvatar"), apiBase);
    t.avatarLetter = avatarLetterOf(t.name);
    // shownName() may leave nothing to show, and the id then serves as the source of the colour.
    t.ringColor = rainbowColorFor(t.name.isEmpty() ? t.id : t.name);
    return t;
}

} // namespace orvel
