#pragma once

#include "core/utils/json.h"
#include "features/messenger/domain/message_entity.h"
#include "features/messenger/domain/sync_records.h"

#include <QDate>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <optional>

namespace orvel {

class AppLocalizations;
struct CallRoute;

// What one message is drawn as; the first matching rule decides.
enum class ContentKind {
    SystemLine, // a centred line (outside bot chats)
    VideoNote,
    Image,
    Video,
    Audio,
    Document,
    Poll,
    ContactCard,
    BotContent,
    Text,
};

// The delivery mark of an own message.
enum class DeliveryMark {
    None,    // not an own message
    Pending, // not yet acknowledged (clock)
    Sent,    // acknowledged (one check)
    Read,    // read by someone else (two checks)
    // Acknowledged, where no read state is shown (two checks in the plain colour): video
    // notes.
    Delivered,
};

// One chip of the reactions row.
struct ReactionGroup
{
    QString emoji;
    QStringList userIds;
    bool own = false;
    bool operator==(const ReactionGroup &) const = default;
};

// Where a message stands in its run of messages of one sender.
struct RunFlags
{
    bool firstOfDay = false;
    bool showSenderName = false;
    bool isLastInGroup = false;
    bool operator==(const RunFlags &) const = default;
};

// The "[CONTACT]" card of a message.
struct ContactCard
{
    static inline const QString kMarker = QStringLiteral("[CONTACT]");
    std::optional<QString> name;
    std::optional<QString> userId;
    std::optional<QString> avatar;

    // None unless the text after the marker is one JSON object whose three values are each a
    // text or null (or absent).
    static std::optional<ContactCard> decode(const QString &content);
    // The shown name: the card's, else the localized "Contact".
    QString shownName(const AppLocalizations &texts) const;
    // Whether a tap opens a profile.
    bool isTappable() const { return userId && !userId->isEmpty(); }
    bool operator==(const ContactCard &) const = default;
};

// A system message's content: a JSON event of a group, a call invitation, or plain text.
struct SystemMessageContent
{
    enum class Kind { Text, CallInvite };
    Kind kind = Kind::Text;
    QString text;         // what the line shows (Kind::Text)
    QString callerName;   // Kind::CallInvite
    QString roomName;     // Kind::CallInvite
    std::optional<QString> e2eeKey; // Kind::CallInvite; stays on the C++ side

    static SystemMessageContent parse(const QString &content, const AppLocalizations &texts);
};

namespace bubble {

inline const QString kTempPrefix = QStringLiteral("temp_");
inline const QString kPollMarker = QStringLiteral("[POLL]");

// "image", "video", "audio" or "document".
QString effectiveFileType(const MessageEntity &m);
ContentKind contentKind(const MessageEntity &m, bool isBotChat);
// The caption under a picture or video: its text when not empty and not just the file's
// name again; empty otherwise and for every other kind.
QString captionOf(const MessageEntity &m, ContentKind kind);
// A round video note: a file whose type says so, whatever its name.
bool isVideoNote(const MessageEntity &m);

// Whether some other participant's cursor has reached the message's send time.
bool readIn1to1(const MessageEntity &m, const QList<ParticipantCursor> &cursors,
                const QString &ownUserId);
DeliveryMark deliveryMark(const MessageEntity &m, bool isMe,
                          const QList<ParticipantCursor> &cursors,
                          const std::optional<QString> &currentUserId);

// Whether the message is the signed-in user's; before that id is known, a pending one.
bool isMine(const MessageEntity &m, const std::optional<QString> &currentUserId);

// Grouped by emoji in the order of first appearance.
QList<ReactionGroup> reactionGroups(const JsonObjectList &reactions,
                                    const std::optional<QString> &currentUserId);

// The local calendar day of an instant.
QDate localDay(const IsoDateTime &t);
// Flags of `m` between its older neighbour `previous` and newer neighbour `next`.
RunFlags runFlags(const MessageEntity &m, const MessageEntity *previous, const MessageEntity *next,
                  bool analystChat);
// "Today", "Yesterday", "d MMMM" this year, else "d MMMM y", in the given locale.
QString dayLabel(const QDate &day, const QDate &today, const QLocale &locale,
                 const AppLocalizations &texts);

// Whether a system line's text is a missed call, in any of its known forms.
bool isMissedCall(const QString &text, const AppLocalizations &texts);

// The label of a reply quote's preview line; `deleted` says it is the deleted text.
QString quotePreview(const ReplyPreviewEntity &reply, const AppLocalizations &texts);

// The call screen's route for accepting an invitation card of `conversationId`.
CallRoute acceptRoute(const SystemMessageContent &invite, const QString &conversationId);

// A picture address that may be loaded: only http and https; anything else gives an empty
// URL (the view shows its fallback).
QUrl loadableImageUrl(const QString &address);
// A picture inside a message (a contact card's avatar, a link preview's picture), shown without
// a click: only from the service's own hosts or an address the user already clicked.
QUrl messageMediaUrl(const QString &address);

// "/dashboard/user/" and the id as one segment; empty for an id that cannot be a segment.
QString profileLocation(const QString &userId);

} // namespace bubble
} // namespace orvel
