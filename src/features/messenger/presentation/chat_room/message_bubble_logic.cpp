/*
 * Decides how a message bubble looks and what it links to, from the message and its neighbours,
 * without drawing anything. Contents that carry JSON are decoded first: contact cards after a
 * marker, system events by their action, with a fallback when the JSON doesn't fit. The bubble
 * functions then choose the content kind, delivery mark, reaction groups, run edges and day
 * labels. Addresses and user ids that come with messages pass through checks before they become a
 * URL or a route, and an empty result means there is nothing to load or open. Nothing is kept
 * between calls.
 */
#include "message_bubble_logic.h"

#include "core/api/media_hosts.h"
#include "core/utils/json_bounded.h"
#include "core/utils/outside_text.h"
#include "core/utils/url_path.h"
#include "features/dashboard/presentation/desktop_shell_controller.h"
#include "l10n/app_localizations.h"

namespace orvel {

namespace {

bool has(const std::optional<QString> &value)
{
    return value && !value->isEmpty();
}

// A text, null or absent value of `object`; none (as the outer optional) for another type.
std::optional<std::optional<QString>> textOrNull(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::optional<QString>();
    if (!it->is_string())
        return std::nullopt;
    return std::optional<QString>(toQString(it->get<std::string>()));
}

} // namespace

// ---- Contact cards ---------------------------------------------------------------------------

std::optional<ContactCard> ContactCard::decode(const QString &content)
{
    // The marker is what tells a card from ordinary text, so it is checked before any parsing.
    if (!content.startsWith(kMarker))
        return std::nullopt;
    const std::optional<Json> json = parseBoundedJson(content.mid(kMarker.size()));
    if (!json || !json->is_object())
        return std::nullopt;
    ContactCard card;
    for (auto [key, field] : {std::pair{"name", &card.name}, std::pair{"userId", &card.userId},
                              std::pair{"avatar", &card.avatar}}) {
        // One field of the wrong type rejects the whole card, but missing fields are fine: "{}"
        // after the marker decodes to a card without name, user id or avatar.
        const auto value = textOrNull(*json, key);
        if (!value)
            return std::nullopt;
        *field = *value;
    }
    return card;
}

QString ContactCard::shownName(const AppLocalizations &texts) const
{
    // The qualifier is needed because this method hides the free function of the same name. An
    // empty but present name still goes to that function; the general contact text is for a card
    // without a name.
    return name ? orvel::shownName(*name) : texts.chatContact();
}

// ---- System contents -------------------------------------------------------------------------

SystemMessageContent SystemMessageContent::parse(const QString &content,
                                                 const AppLocalizations &texts)
{
    // The unparsed content is the answer for everything that isn't a well-formed, known event, so
    // plain text sent as a system message is shown as it is.
    SystemMessageContent raw;
    raw.text = content;
    const std::optional<Json> json = parseBoundedJson(content);
    if (!json || !json->is_object())
        return raw;
    QString values[4];
    const char *keys[4] = {"action", "actor", "target", "role"};
    std::optional<QString> action;
    for (int i = 0; i < 4; ++i) {
        const auto value = textOrNull(*json, keys[i]);
        if (!value)
            return raw;
        // The action keeps its optional form, so a null or absent one equals none of the names
        // below and ends in the raw text. The other three become empty strings.
        if (i == 0)
            action = *value;
        values[i] = value->value_or(QString());
    }
    // The names stand inside a sentence: an override in one would reorder the sentence.
    const QString actor = shownName(values[1]), target = shownName(values[2]);
    const QString &role = values[3];
    SystemMessageContent shown;
    if (action == u"group_created") {
        shown.text = texts.groupCreated();
    } else if (action == u"member_added") {
        shown.text = texts.memberJoined(target);
    } else if (action == u"member_left") {
        // Who is named depends on the event: leaving and pinning name the actor, while joining,
        // removal and a role change name the target.
        shown.text = texts.memberLeftGroup(actor);
    } else if (action == u"member_removed") {
        shown.text = texts.memberWasRemoved(target);
    } else if (action == u"role_changed") {
        shown.text = texts.roleChangedTo(target, role);
    } else if (action == u"message_pinned") {
        shown.text = texts.messagePinnedBy(actor);
    } else if (action == u"call_invite") {
        const auto name = textOrNull(*json, "fromUserName");
        const auto room = textOrNull(*json, "roomName");
        const auto key = textOrNull(*json, "e2eeKey");
        // A call field of the wrong type falls back to the raw text before the kind is set, so no
        // half-filled invite is returned.
        if (!name || !room || !key)
            return raw;
        shown.kind = Kind::CallInvite;
        shown.callerName = shownName(name->value_or(QString()));
        shown.roomName = room->value_or(QString());
        // Stays optional, unlike the room name, so an invite without a key remains distinct from
        // one with an empty key when acceptRoute passes it on.
        shown.e2eeKey = *key;
    } else {
        return raw;
    }
    return shown;
}

namespace bubble {

// ---- Content kinds ---------------------------------------------------------------------------

QString effectiveFileType(const MessageEntity &m)
{
    // A stated image, video or audio type wins over the name. Any other type, or none, is judged
    // by the extension.
    if (m.fileType == u"image" || m.fileType == u"video" || m.fileType == u"audio")
        return *m.fileType;
    // The address stands in when there is no file name, which is why a query is cut off:
    // "/f/Photo.JPG?w=200" becomes "/f/photo.jpg" and counts as an image.
    QString name = has(m.fileName) ? *m.fileName : m.fileUrl.value_or(QString());
    const qsizetype query = name.indexOf(u'?');
    if (query >= 0)
        name.truncate(query);
    name = name.toLower();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString ext = dot >= 0 ? name.mid(dot + 1) : QString();
    static const QStringList images{QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                    QStringLiteral("png"), QStringLiteral("gif"),
                                    QStringLiteral("webp"), QStringLiteral("heic"),
                                    QStringLiteral("heif"), QStringLiteral("bmp")};
    static const QStringList videos{QStringLiteral("mp4"), QStringLiteral("mov"),
                                    QStringLiteral("avi"), QStringLiteral("mkv"),
                                    QStringLiteral("webm"), QStringLiteral("3gp")};
    if (images.contains(ext))
        return QStringLiteral("image");
    if (videos.contains(ext))
        return QStringLiteral("video");
    // Audio has no extension list, so "song.mp3" without a stated type is shown as a document.
    return QStringLiteral("document");
}

ContentKind contentKind(const MessageEntity &m, bool isBotChat)
{
    // The order of these tests is the rule. In a bot chat, system messages go on to the kinds
    // below instead of becoming a centre line, and end as BotContent when nothing more specific
    // fits.
    if (m.isSystem && !isBotChat)
        return ContentKind::SystemLine;
    // Must come before the file test: effectiveFileType doesn't know the "video_note" type and
    // would judge it by its extension, as a plain video or a document.
    if (isVideoNote(m))
        return ContentKind::VideoNote;
    // A message with a file is shown as that file even when its text begins with a poll or contact
    // marker.
    if (has(m.fileUrl)) {
        const QString type = effectiveFileType(m);
        if (type == u"image")
            return ContentKind::Image;
        if (type == u"video")
            return ContentKind::Video;
        if (type == u"audio")
            return ContentKind::Audio;
        return ContentKind::Document;
    }
    if (m.content.startsWith(kPollMarker))
        return ContentKind::Poll;
    if (m.content.startsWith(ContactCard::kMarker))
        return ContentKind::ContactCard;
    if (isBotChat)
        return ContentKind::BotContent;
    return ContentKind::Text;
}

QString captionOf(const MessageEntity &m, ContentKind kind)
{
    if (kind != ContentKind::Image && kind != ContentKind::Video)
        return {};
    // Text that merely repeats the file name is no caption. The other kinds get none at all.
    if (m.content.isEmpty() || (m.fileName && m.content == *m.fileName))
        return {};
    return m.content;
}

bool isVideoNote(const MessageEntity &m)
{
    return has(m.fileUrl) && m.fileType == u"video_note";
}

// ---- Marks -----------------------------------------------------------------------------------

bool readIn1to1(const MessageEntity &m, const QList<ParticipantCursor> &cursors,
                const QString &ownUserId)
{
    for (const ParticipantCursor &c : cursors) {
        // A cursor at exactly the sending time counts as read. One other participant who got that
        // far is enough, and the user's own cursor is skipped.
        if (c.userId != ownUserId && c.lastReadAt && !c.lastReadAt->isBefore(m.sentAt))
            return true;
    }
    return false;
}

bool isMine(const MessageEntity &m, const std::optional<QString> &currentUserId)
{
    // Until the user's id is known, only messages still under a temporary id can be told to be the
    // user's own.
    if (!currentUserId)
        return m.id.startsWith(kTempPrefix);
    return m.senderId == *currentUserId;
}

DeliveryMark deliveryMark(const MessageEntity &m, bool isMe,
                          const QList<ParticipantCursor> &cursors,
                          const std::optional<QString> &currentUserId)
{
    if (!isMe)
        return DeliveryMark::None;
    // A temporary id means the message is still on its way, so this comes before the read tests.
    // Video notes then stop at Delivered and don't show as read.
    if (m.id.startsWith(kTempPrefix))
        return DeliveryMark::Pending;
    if (isVideoNote(m))
        return DeliveryMark::Delivered;
    if (m.isRead || readIn1to1(m, cursors, currentUserId.value_or(QString())))
        return DeliveryMark::Read;
    return DeliveryMark::Sent;
}

QList<ReactionGroup> reactionGroups(const JsonObjectList &reactions,
                                    const std::optional<QString> &currentUserId)
{
    QList<ReactionGroup> groups;
    for (const Json &r : reactions) {
        const QString emoji = reactionEmoji(r);
        const QString user = reactionUserId(r);
        // Groups keep the order in which each emoji first appears: 👍 from a, ❤ from b, 👍 from c
        // gives 👍 with a and c, then ❤ with b.
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const ReactionGroup &g) { return g.emoji == emoji; });
        if (it == groups.end()) {
            groups.append(ReactionGroup{emoji, {}, false});
            // Appending may move the list's storage, so the iterator is taken anew.
            it = groups.end() - 1;
        }
        it->userIds.append(user);
        if (currentUserId && user == *currentUserId)
            it->own = true;
    }
    return groups;
}

// ---- Runs and days ---------------------------------------------------------------------------

QDate localDay(const IsoDateTime &t)
{
    // Days are split by the viewer's time zone: 22:30 UTC already belongs to the next day at
    // UTC+3.
    return t.toQDateTime().toLocalTime().date();
}

RunFlags runFlags(const MessageEntity &m, const MessageEntity *previous, const MessageEntity *next,
                  bool analystChat)
{
    RunFlags f;
    const QDate day = localDay(m.sentAt);
    f.firstOfDay = !previous || localDay(previous->sentAt) != day;
    // A new day starts a new run even for the same sender. In an analyst chat isSystem tells the
    // two sides apart; elsewhere the sender does, and a system message breaks the run on both
    // sides.
    if (f.firstOfDay || !previous)
        f.showSenderName = true;
    else if (analystChat)
        f.showSenderName = previous->isSystem != m.isSystem;
    else
        f.showSenderName =
            m.isSystem || previous->isSystem || m.senderId != previous->senderId;

    // Mirrors the name rule seen from the next message: a run ends exactly where the next one
    // would show its name, so both must change together. For A, A, B on one day, the first A shows
    // the name, the second ends the run, and B does both.
    if (!next)
        f.isLastInGroup = true;
    else if (!analystChat && (next->isSystem || m.isSystem || next->senderId != m.senderId))
        f.isLastInGroup = true;
    else if (analystChat && next->isSystem != m.isSystem)
        f.isLastInGroup = true;
    else
        f.isLastInGroup = localDay(next->sentAt) != day;
    return f;
}

QString dayLabel(const QDate &day, const QDate &today, const QLocale &locale,
                 const AppLocalizations &texts)
{
    if (day == today)
        return texts.today();
    // Tested before the year, so on 1 January the day before is "yesterday" and not a date with
    // last year in it.
    if (day == today.addDays(-1))
        return texts.yesterday();
    if (day.year() == today.year())
        return locale.toString(day, QStringLiteral("d MMMM"));
    return locale.toString(day, QStringLiteral("d MMMM yyyy"));
}

bool isMissedCall(const QString &text, const AppLocalizations &texts)
{
    // Both fixed phrases are tried whatever the interface language, since the text may have been
    // written in another one. The empty test matters because every string contains the empty
    // string.
    return text.contains(QStringLiteral("Пропущенный звонок")) ||
           text.contains(QStringLiteral("Missed call")) ||
           (!texts.messengerMissedCall().isEmpty() && text.contains(texts.messengerMissedCall()));
}

QString quotePreview(const ReplyPreviewEntity &reply, const AppLocalizations &texts)
{
    if (reply.isDeleted)
        return texts.chatOriginalDeleted();
    // Cutting first bounds the work on a long message. Text of nothing but spaces counts as empty
    // and falls through to the file labels.
    const QString content = cutText(reply.content, kPreviewTextUnits).trimmed();
    if (!content.isEmpty())
        return content;
    if (reply.fileType == u"image")
        return (QStringLiteral("🖼 ") + reply.fileName.value_or(QString())).trimmed();
    if (reply.fileType == u"audio")
        return QStringLiteral("🎤");
    if (!reply.fileName)
        return texts.chatFileAttachment();
    return QStringLiteral("📎 ") + *reply.fileName;
}

CallRoute acceptRoute(const SystemMessageContent &invite, const QString &conversationId)
{
    IncomingCall call;
    call.callerName = invite.callerName;
    call.roomName = invite.roomName;
    call.conversationId = conversationId;
    call.e2eeKey = invite.e2eeKey;
    return CallRoute::answering(call);
}

QUrl loadableImageUrl(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    // Relative addresses such as "/img/a.png" have no host and are refused, as is any scheme but
    // http and https. The empty QUrl returned is invalid, which is what callers test.
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return {};
    return url;
}

QUrl messageMediaUrl(const QString &address)
{
    const QUrl url = loadableImageUrl(address);
    // loadableImageUrl looks at the form of the address alone; here MediaHosts must also allow
    // loading it without a click.
    return url.isValid() && MediaHosts::instance().mayLoad(url) ? url : QUrl();
}

QString profileLocation(const QString &userId)
{
    // An id that can't stand as one path segment gives an empty location, so callers must check
    // for that before navigating.
    if (!isSafePathSegment(userId))
        return {};
    return QStringLiteral("/dashboard/user/") + pathSegment(userId);
}

} // namespace bubble
} // namespace orvel
