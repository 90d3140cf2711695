// What the chat room shows around its messages: the header, the bar below the list (with
// the block status and the channel details behind both) and the wallpaper.
#include "chat_room_controller.h"

#include "core/services/wallpaper_service.h"
#include "core/utils/outside_text.h"
#include "core/utils/url_path.h"
#include "features/messenger/presentation/chat_room/message_bubble_logic.h"
#include "l10n/localization.h"

namespace orvel {

namespace {

// A missing key and a value that is not a boolean both read as false, so an incomplete answer
// cannot throw on the typed get.
bool boolOr(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Gives nullopt when there is no conversation, or when it is with a person whose name is not
// known. The callers pick their own fallback then: title() a general text, avatarLetter() a
// question mark.
std::optional<QString> nameOf(const std::optional<ConversationEntity> &c)
{
    const AppLocalizations &t = Localization::instance().current();
    if (!c)
        return std::nullopt;
    if (c->type == u"AI_INFORMER")
        return t.informerBotTitle();
    if (c->type == u"AI_ANALYST")
        return t.aiAnalystTitle();
    if (c->type == u"SAVED")
        return t.messengerSavedSection();
    if (c->type == u"GROUP" || c->type == u"CHANNEL")
        return c->name ? shownName(*c->name) : t.chatGroup();
    if (c->otherUserName)
        return shownName(*c->otherUserName);
    return std::nullopt;
}

} // namespace

// ---- Block status and channel details --------------------------------------------------------

std::optional<QString> ChatRoomController::blockCheckTarget() const
{
    // Stays empty unless the room is in the loaded list as a direct chat with a known other user,
    // so groups, channels and rooms not in the list ask nothing.
    std::optional<QString> other;
    for (const ConversationEntity &c : m_deps.messenger->state().conversations) {
        if (c.id == m_params.conversationId) {
            if (c.type == conversation_type::kDirect && c.otherUserId)
                other = c.otherUserId;
            break;
        }
    }
    // An id that cannot be one path segment is never asked about.
    if (!other || !isSafePathSegment(*other) || !m_deps.get)
        return std::nullopt;
    return other;
}

QCoro::Task<> ChatRoomController::loadBlockStatus()
{
    // The controller can be destroyed while the request is out, so after the co_await it is
    // reached through this guarded pointer and not through this.
    QPointer<ChatRoomController> self(this);
    const std::optional<QString> other = blockCheckTarget();
    if (!other)
        co_return;
    // Numbers each request so that only the newest one counts. If check 1 is still out when check
    // 2 starts, m_blockCheck is 2 and the late answer to 1 is dropped instead of overwriting newer
    // flags.
    const int check = ++m_blockCheck;
    try {
        QCoro::Task<Json> request =
            m_deps.get(QStringLiteral("/messenger/contacts/check/") + pathSegment(*other));
        const Json answer = co_await std::move(request);
        // The test of self has to come first, since the ones after it read through it.
        if (!self || !self->isOpen() || !answer.is_object() || check != self->m_blockCheck)
            co_return;
        self->setBlockFlags(boolOr(answer, "iBlockedThem"), boolOr(answer, "isBlocked"),
                            boolOr(answer, "isContact"));
    } catch (const std::exception &) {
        // The room works without it.
    }
}

// bottomMode() and bottomNotice() are worked out from these flags on each read, so all three are
// set before the one signal that makes the view read them again.
void ChatRoomController::setBlockFlags(bool iBlockedThem, bool isBlocked, bool isContact)
{
    m_iBlockedThem = iBlockedThem;
    m_isBlocked = isBlocked;
    m_isContact = isContact;
    emit bottomModeChanged();
}

QCoro::Task<> ChatRoomController::fetchChannelFallback()
{
    QPointer<ChatRoomController> self(this);
    // A room already in the list needs no fallback, as conversation() prefers the list entry.
    for (const ConversationEntity &c : m_deps.messenger->state().conversations) {
        if (c.id == m_params.conversationId)
            co_return;
    }
    if (!m_deps.channelDetails || !isSafePathSegment(m_params.conversationId))
        co_return;
    try {
        QCoro::Task<ChannelDetails> request = m_deps.channelDetails(m_params.conversationId);
        const ChannelDetails d = co_await std::move(request);
        if (!self || !self->isOpen())
            co_return;
        ConversationEntity c;
        c.id = d.id;
        c.name = d.name;
        c.description = d.description;
        c.avatarUrl = d.avatarUrl;
        c.myRole = d.myRole;
        c.subscribersCount = d.subscribersCount;
        c.isSubscribed = d.isSubscribed;
        // The details carry no type of their own here. It is set by hand because the header and
        // the bottom bar choose their branches by it.
        c.type = QString(conversation_type::kChannel);
        self->m_channelFallback = c;
        // The model's context is brought up to date before the signals, so whoever reads the room
        // in answer to them finds both in step.
        self->updateModelContext();
        emit self->conversationChanged();
        emit self->bottomModeChanged();
    } catch (const std::exception &) {
        // Not a channel (or not reachable): the room goes on without it.
    }
}

// ---- Header ----------------------------------------------------------------------------------

std::optional<ConversationEntity> ChatRoomController::conversation() const
{
    // The list entry wins over the fetched fallback, so once the room appears in the list its live
    // values replace the ones fetched earlier. The result is a copy, looked up anew on each call.
    for (const ConversationEntity &c : m_deps.messenger->state().conversations) {
        if (c.id == m_params.conversationId)
            return c;
    }
    return m_channelFallback;
}

QString ChatRoomController::conversationType() const
{
    const auto c = conversation();
    return c ? c->type : QString();
}

QString ChatRoomController::title() const
{
    // Inside a topic the topic's title takes this place, and subtitle() shows the conversation's
    // name instead. An empty or unknown name ends in the general dialog text, so the header is not
    // left blank.
    if (m_params.topicTitle)
        return shownName(*m_params.topicTitle);
    const std::optional<QString> name = nameOf(conversation());
    if (name && !name->isEmpty())
        return *name;
    return Localization::instance().current().chatDialog();
}

QString ChatRoomController::subtitle() const
{
    const std::optional<ConversationEntity> c = conversation();
    const std::optional<QString> name = nameOf(c);
    if (m_params.topicTitle && name)
        return *name;
    if (!c)
        return {};
    const AppLocalizations &t = Localization::instance().current();
    // A channel without a count shows 0 subscribers.
    if (c->type == u"CHANNEL")
        return QString::number(c->subscribersCount.value_or(0)) + u' ' + t.channelsSubscribers();
    // A list entry without a count still names its members.
    if (c->type == u"GROUP")
        return t.participantsCount(c->participantCount > 0 ? c->participantCount
                                                           : c->participantIds.size());
    return {};
}

QString ChatRoomController::statusText() const
{
    const std::optional<ConversationEntity> c = conversation();
    // Groups, channels and saved messages have no single other person whose status could be shown.
    // Other types show the stored status, or nothing when there is none.
    if (!c || c->type == u"GROUP" || c->type == u"CHANNEL" || c->type == u"SAVED")
        return {};
    return c->otherUserStatus.value_or(QString());
}

QString ChatRoomController::presenceUserId() const
{
    const std::optional<ConversationEntity> c = conversation();
    // Only direct chats give an id. An empty string means there is nobody whose presence could be
    // followed.
    if (!c || c->type != u"DIRECT" || !c->otherUserId)
        return {};
    return *c->otherUserId;
}

QUrl ChatRoomController::avatarUrl() const
{
    const std::optional<ConversationEntity> c = conversation();
    if (!c)
        return {};
    // Groups and channels have a picture of their own; every other type shows the other user's. A
    // missing picture is passed on as an empty string.
    const bool shared = c->type == u"GROUP" || c->type == u"CHANNEL";
    return bubble::loadableImageUrl((shared ? c->avatarUrl : c->otherUserAvatar).value_or(QString()));
}

QString ChatRoomController::avatarLetter() const
{
    // Taken from the conversation's name and not from title(), so inside a topic the letter still
    // belongs to the conversation.
    const std::optional<QString> name = nameOf(conversation());
    if (!name || name->isEmpty())
        return QStringLiteral("?");
    return name->left(1).toUpper();
}

bool ChatRoomController::titleTappable() const
{
    const std::optional<ConversationEntity> c = conversation();
    if (!c)
        return false;
    // A channel's title leads to its settings, so only an owner or admin can tap it. A group needs
    // an id usable as a path segment, and any other room needs such an id for the other user.
    if (c->type == u"CHANNEL")
        return c->myRole == u"OWNER" || c->myRole == u"ADMIN";
    if (c->type == u"GROUP")
        return isSafePathSegment(c->id);
    return c->otherUserId && isSafePathSegment(*c->otherUserId);
}

bool ChatRoomController::isMuted() const
{
    const std::optional<ConversationEntity> c = conversation();
    return c && c->isMuted;
}

void ChatRoomController::openTitle()
{
    if (!titleTappable() || !m_deps.push)
        return;
    // Both this dereference and the one of otherUserId below rely on titleTappable() having just
    // returned true. Loosening its conditions would mean adding checks here.
    const ConversationEntity c = *conversation();
    if (c.type == u"CHANNEL")
        m_deps.push(QStringLiteral("/dashboard/messenger/") + pathSegment(c.id) +
                        QStringLiteral("/channel-settings"),
                    {});
    else if (c.type == u"GROUP")
        m_deps.push(QStringLiteral("/dashboard/messenger/") + pathSegment(c.id) +
                        QStringLiteral("/settings"),
                    {});
    else
        m_deps.push(bubble::profileLocation(*c.otherUserId), {});
}

int ChatRoomController::bottomMode() const
{
    // The order decides: a block in either direction comes before everything else, then the
    // contact check, which channels skip. With no block and m_isContact false, a direct chat gives
    // NotContacts and a channel gives ChannelBar.
    if (m_iBlockedThem || m_isBlocked)
        return Blocked;
    const QString type = conversationType();
    if (!m_isContact && type != u"CHANNEL")
        return NotContacts;
    if (type == u"CHANNEL")
        return ChannelBar;
    return Composer;
}

QString ChatRoomController::bottomNotice() const
{
    const AppLocalizations &t = Localization::instance().current();
    switch (bottomMode()) {
    // When both sides have blocked each other, the reader's own block is the one named.
    case Blocked: return m_iBlockedThem ? t.chatBlockedByYou() : t.chatYouAreBlocked();
    case NotContacts: return t.chatNotContacts();
    default: return {};
    }
}

int ChatRoomController::wallpaperKind() const
{
    // No wallpaper service and no chosen wallpaper both arrive here as an empty id. Any other id
    // that is not a pattern counts as a picture.
    const QString id = wallpaperId();
    if (id.isEmpty())
        return NoWallpaper;
    return WallpaperService::isPatternId(id) ? PatternWallpaper : PictureWallpaper;
}

QString ChatRoomController::wallpaperId() const
{
    return m_deps.wallpaper ? m_deps.wallpaper->currentText() : QString();
}

QUrl ChatRoomController::wallpaperImage() const
{
    // A pattern has no picture file to load, so it gives an empty URL just as no wallpaper does.
    return wallpaperKind() == PictureWallpaper ? WallpaperService::assetUrl(wallpaperId()) : QUrl();
}

} // namespace orvel
