/*
 * Drives the profile page of another user. A load reads the profile and the contact check, then
 * looks for the direct chat and the alias; the getters derive body, action, names and links from
 * the stored answers, and changed tells the page to read them again. Most buttons start a detached
 * coroutine that updates the stored state once the server has answered, or reports a failure
 * through notice; accepting and declining a request go through messenger events instead. The
 * object can be destroyed while a coroutine waits, so a QPointer is tested before members are
 * touched again.
 */
#include "features/user_profile/presentation/user_profile_view_model.h"

#include "core/api/api_exception.h"
#include "core/router/location.h"
#include "core/utils/clock.h"
#include "core/utils/outside_text.h"
#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"
#include "features/shared_media/domain/shared_media_text.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"

namespace orvel {

namespace {

const AppLocalizations &texts()
{
    return Localization::instance().current();
}

// No object yet, a missing key and a value that is not a string all read as "", so the getters can
// run before the profile has arrived.
QString textOf(const std::optional<Json> &object, const char *key)
{
    if (!object || !object->is_object())
        return {};
    const auto it = object->find(key);
    return it != object->end() && it->is_string() ? toQString(it->get<std::string>()) : QString();
}

// Only a JSON true counts: a missing key, null, 1 or "true" reads as false.
bool flagOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Unlike textOf, this keeps "" apart from a missing value: an empty string comes back as a set
// optional, null or a number as none.
std::optional<QString> optionalTextOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return toQString(it->get<std::string>());
}

Json receiverBody(const QString &id)
{
    Json body = Json::object();
    body["receiverId"] = toStd(id);
    return body;
}

// The call route's query: the conversation, the callee's name and picture when there are
// any, and the outgoing mark.
QList<std::pair<QString, QString>> callQuery(const QString &conversationId, const QString &name,
                                            const QString &avatar)
{
    QList<std::pair<QString, QString>> query;
    query.append({QStringLiteral("convId"), conversationId});
    if (!name.isEmpty())
        query.append({QStringLiteral("callee"), name});
    if (!avatar.isEmpty())
        query.append({QStringLiteral("calleeAvatar"), avatar});
    query.append({QStringLiteral("outgoing"), QStringLiteral("1")});
    return query;
}

} // namespace

UserProfileViewModel::UserProfileViewModel(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps))
{
    if (m_deps.messenger) {
        // The baseline is taken before connecting, so the first signal causes a reload only if a
        // watched value has changed since this point.
        m_watched = watched();
        connect(m_deps.messenger, &MessengerStatePort::stateChanged, this,
                &UserProfileViewModel::onMessengerState);
    }
    runDetached(load(), QStringLiteral("[UserProfile] load"));
}

std::optional<QString> UserProfileViewModel::segment() const
{
    if (!isSafePathSegment(m_deps.userId))
        return std::nullopt;
    return pathSegment(m_deps.userId);
}

// Sizes stand in for the lists, so a change inside an existing conversation does not make the
// profile load again, while a conversation added or removed does.
UserProfileViewModel::Watched UserProfileViewModel::watched() const
{
    const MessengerState &s = m_deps.messenger->state();
    return {s.contactRequests.size(), s.conversations.size(), s.sentContactRequests.size(),
            s.contactRequestSent};
}

void UserProfileViewModel::onMessengerState()
{
    if (!m_deps.messenger)
        return;
    const Watched now = watched();
    if (now == m_watched)
        return;
    // Stored before the reload starts, so another signal with the same values does not start a
    // second one.
    m_watched = now;
    runDetached(load(), QStringLiteral("[UserProfile] reload"));
}

QCoro::Task<> UserProfileViewModel::load()
{
    QPointer<UserProfileViewModel> self(this);
    const std::optional<QString> id = segment();
    if (!id || !m_deps.get) {
        // An identifier that cannot be one path segment is never sent.
        m_loadError = QStringLiteral("invalid user id");
        m_loading = false;
        emit changed();
        emit loadFinished();
        co_return;
    }
    try {
        // Both requests are started before either is awaited, as a QCoro task runs at once up to
        // its first wait. The page therefore waits for the slower answer, not for the sum of both.
        auto profileTask = m_deps.get(QStringLiteral("/profile/") + *id, {});
        auto checkTask = m_deps.get(QStringLiteral("/messenger/contacts/check/") + *id, {});
        const Json profile = co_await std::move(profileTask);
        const Json check = co_await std::move(checkTask);
        // Both answers are checked before a member is written, so a malformed one leaves the
        // earlier state whole and ends in the catch below.
        if (!profile.is_object() || !check.is_object())
            throw JsonFormatError("profile answer: expected an object");
        if (!self)
            co_return;
        m_profile = profile;
        m_isContact = flagOf(check, "isContact");
        const std::optional<QString> pending = optionalTextOf(check, "pendingRequest");
        // A value other than "sent" or "received" becomes none, so action never has to deal with
        // an unknown state.
        m_pendingRequest =
            pending && (*pending == u"sent" || *pending == u"received") ? pending : std::nullopt;
        m_requestId = optionalTextOf(check, "requestId");
        m_isBlocked = flagOf(check, "isBlocked");
        m_iBlockedThem = flagOf(check, "iBlockedThem");
        m_loading = false;
        // A later success clears a stored failure.
        m_loadError.reset();
        emit changed();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        // m_profile is left as it was, so after a failed reload loaded can still be true while
        // body reports Error.
        m_loadError = failureText(e);
        m_loading = false;
        emit changed();
        emit loadFinished();
        co_return;
    }
    findConversation();
    // The alias is fetched on its own, so loadFinished can come before m_customName is known, and
    // a failing alias request does not turn the page into an error.
    runDetached(loadAlias(), QStringLiteral("[UserProfile] alias"));
    emit loadFinished();
}

QCoro::Task<> UserProfileViewModel::loadAlias()
{
    QPointer<UserProfileViewModel> self(this);
    try {
        const Json list =
            co_await m_deps.get(QStringLiteral("/messenger/contacts/aliases"), QueryParams());
        if (!self || !list.is_array())
            co_return;
        for (const Json &entry : list) {
            if (!entry.is_object())
                co_return;
            // An entry without a targetId gives none, which never equals the identifier, so it is
            // passed over.
            if (optionalTextOf(entry, "targetId") == m_deps.userId) {
                m_customName = optionalTextOf(entry, "customName");
                emit changed();
                co_return;
            }
        }
    } catch (const std::exception &) {
    }
}

// Takes the first direct conversation with this person from the messenger's state. It runs after
// each successful load until an id is known, so a chat that appears later is picked up by the
// reload that the changed conversation count triggers.
void UserProfileViewModel::findConversation()
{
    if (!m_deps.messenger || m_conversationId)
        return;
    for (const ConversationEntity &c : m_deps.messenger->state().conversations) {
        if (c.type == u"DIRECT" && c.otherUserId == m_deps.userId) {
            setConversation(c.id);
            return;
        }
    }
}

// The first id stays for the life of this object. A second call, for instance when a created
// conversation arrives after a reload has already found it, returns early, so the shared media is
// built and started only once. The media object is a child of this one and is deleted with it.
void UserProfileViewModel::setConversation(const QString &id)
{
    if (m_conversationId)
        return;
    m_conversationId = id;
    m_media = new InlineSharedMedia({id, m_deps.get, m_deps.makePlayer, m_deps.openDocument}, this);
    m_media->start();
    emit sharedMediaChanged();
}

// m_loading starts true and is not raised again by a reload, so content already on the page stays
// visible while fresh answers are on their way.
UserProfileViewModel::Body UserProfileViewModel::body() const
{
    if (m_loading)
        return Body::Loading;
    if (m_loadError)
        return Body::Error;
    return Body::Content;
}

// The order decides when several flags hold. If both people have blocked each other the result is
// IBlocked, not Blocked, and a contact with a leftover pending request still counts as Contact.
UserProfileViewModel::Action UserProfileViewModel::action() const
{
    if (m_busy)
        return Action::Busy;
    if (m_iBlockedThem)
        return Action::IBlocked;
    if (m_isBlocked)
        return Action::Blocked;
    if (m_isContact)
        return Action::Contact;
    if (m_pendingRequest == u"sent")
        return Action::RequestSent;
    if (m_pendingRequest == u"received")
        return Action::RequestReceived;
    return Action::AddContact;
}

QString UserProfileViewModel::displayName() const
{
    // Empty parts are skipped before joining, so a profile with only a first name gets no trailing
    // space.
    QStringList parts;
    for (const char *key : {"firstName", "lastName"}) {
        const QString part = shownName(textOf(m_profile, key));
        if (!part.isEmpty())
            parts << part;
    }
    if (!parts.isEmpty() || !m_deps.messenger)
        return parts.join(u' ');
    // A profile without a name: the chat with this person already shows one.
    for (const ConversationEntity &c : m_deps.messenger->state().conversations) {
        // A chat name equal to the identifier is no real name, so it is passed over and the search
        // goes on.
        if (c.type == u"DIRECT" && c.otherUserId == m_deps.userId && c.otherUserName
            && *c.otherUserName != m_deps.userId)
            return shownName(*c.otherUserName);
    }
    return {};
}

QString UserProfileViewModel::username() const
{
    return textOf(m_profile, "username");
}

// The alias comes first, then the display name, then the general localized title.
QString UserProfileViewModel::title() const
{
    if (m_customName)
        return shownName(*m_customName);
    const QString name = displayName();
    return name.isEmpty() ? texts().userProfileTitle() : name;
}

// Stays empty without a display name even when an alias is set, unlike title, which would show the
// alias.
QString UserProfileViewModel::nameRowText() const
{
    const QString name = displayName();
    if (name.isEmpty())
        return {};
    return m_customName ? shownName(*m_customName) : name;
}

QString UserProfileViewModel::handle() const
{
    const QString name = username();
    return name.isEmpty() ? QString() : QStringLiteral("@") + name;
}

QString UserProfileViewModel::initial() const
{
    const QString name = displayName();
    return name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
}

// Falls back from display name to username to the route's identifier. The alias plays no part, so
// setting one leaves the key unchanged.
QString UserProfileViewModel::colorKey() const
{
    const QString name = displayName();
    if (!name.isEmpty())
        return name;
    const QString user = username();
    return user.isEmpty() ? m_deps.userId : user;
}

QString UserProfileViewModel::avatarUrl() const
{
    const QString url = textOf(m_profile, "avatarUrl");
    return isWebAddress(url) ? url : QString();
}

std::optional<QString> UserProfileViewModel::profileLink() const
{
    const QString user = username();
    if (user.isEmpty())
        return std::nullopt;
    return m_deps.publicWebAddress + QStringLiteral("/u/") + user;
}

QString UserProfileViewModel::shareText() const
{
    QString text = texts().messengerShareContact(displayName());
    // A link exists only when there is a username, so the "(@...)" part is never written with an
    // empty name.
    if (const auto link = profileLink())
        text += QStringLiteral(" (@") + username() + QStringLiteral(")\n") + *link;
    return text;
}

void UserProfileViewModel::send(MessengerEvent event)
{
    // The QPointer turns null when the messenger is destroyed; the event is then dropped.
    if (m_deps.messenger)
        m_deps.messenger->add(std::move(event));
}

void UserProfileViewModel::setBusy(bool busy)
{
    // Silent when the flag does not change, which is why callers that also altered other fields
    // emit changed themselves afterwards.
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit changed();
}

QCoro::Task<std::optional<QString>> UserProfileViewModel::getOrCreateConversation()
{
    if (m_conversationId)
        co_return std::optional<QString>(*m_conversationId);
    QPointer<UserProfileViewModel> self(this);
    try {
        // Thrown into the catch below, so a missing hook or an unusable identifier shows the same
        // notice as a failed request.
        if (!m_deps.createConversation || !segment())
            throw std::runtime_error("no conversation");
        const ConversationEntity created = co_await m_deps.createConversation(m_deps.userId);
        if (self) {
            setConversation(created.id);
            send(LoadConversations{});
        }
        // The id is returned even if this object is gone by now; callers test their own pointer
        // before using it.
        co_return created.id;
    } catch (const std::exception &) {
        if (self)
            emit notice(texts().userProfileFailedOpenChat(), true);
    }
    co_return std::nullopt;
}

void UserProfileViewModel::openChat()
{
    runDetached(openChatTask(), QStringLiteral("[UserProfile] chat"));
}

QCoro::Task<> UserProfileViewModel::openChatTask()
{
    QPointer<UserProfileViewModel> self(this);
    const std::optional<QString> id = co_await getOrCreateConversation();
    // Without an id the notice has already been shown, so this ends quietly.
    if (!self || !id || !isSafePathSegment(*id) || !m_deps.push)
        co_return;
    m_deps.push(QStringLiteral("/dashboard/messenger/") + pathSegment(*id));
}

void UserProfileViewModel::startCall()
{
    runDetached(startCallTask(), QStringLiteral("[UserProfile] call"));
}

QCoro::Task<> UserProfileViewModel::startCallTask()
{
    // A second tap while a start waits does nothing.
    if (m_callStarting)
        co_return;
    // Raised before the first wait so that a second tap sees it, and lowered on both the normal
    // and the throwing way out; otherwise one failed start would block later calls.
    m_callStarting = true;
    QPointer<UserProfileViewModel> self(this);
    try {
        co_await startCallSteps();
    } catch (...) {
        if (self)
            m_callStarting = false;
        throw;
    }
    if (self)
        m_callStarting = false;
}

QCoro::Task<> UserProfileViewModel::startCallSteps()
{
    QPointer<UserProfileViewModel> self(this);
    // Asked before getOrCreateConversation, so no conversation is created for a call that cannot
    // start.
    if (m_deps.canAddLine && !m_deps.canAddLine()) {
        emit notice(texts().chatAlreadyInCall(), true);
        co_return;
    }
    const std::optional<QString> id = co_await getOrCreateConversation();
    if (!self || !id || !m_deps.push)
        co_return;
    // Built with the router's query builder: every value, the conversation id too, stays one
    // value.
    m_deps.push(buildLocation(QStringLiteral("/dashboard/voice"),
                              callQuery(*id, displayName(), textOf(m_profile, "avatarUrl"))));
}

void UserProfileViewModel::shareContact()
{
    runDetached(shareTask(), QStringLiteral("[UserProfile] share"));
}

QCoro::Task<> UserProfileViewModel::shareTask()
{
    QPointer<UserProfileViewModel> self(this);
    // The sheet closes first.
    if (m_deps.clock)
        co_await m_deps.clock->sleep(250, this);
    // The page may have closed during the 250 ms wait, and shareText reads members.
    if (!self || !m_deps.share)
        co_return;
    m_deps.share(shareText());
}

void UserProfileViewModel::copyLink()
{
    // Without a username there is no link, so the display name is copied instead.
    if (m_deps.copy)
        m_deps.copy(profileLink().value_or(displayName()));
    emit notice(texts().userProfileCopied(), false);
}

void UserProfileViewModel::sendContactRequest()
{
    runDetached(sendContactRequestTask(), QStringLiteral("[UserProfile] request"));
}

QCoro::Task<> UserProfileViewModel::sendContactRequestTask()
{
    QPointer<UserProfileViewModel> self(this);
    setBusy(true);
    try {
        const Json body = receiverBody(m_deps.userId);
        co_await m_deps.post(QStringLiteral("/messenger/contacts/request"), body);
        if (!self)
            co_return;
        if (m_deps.contactAdded)
            m_deps.contactAdded(m_deps.userId);
        // Only the state is set here, not m_requestId, so showsRevoke relies on a load to supply
        // the id.
        m_pendingRequest = QStringLiteral("sent");
        setBusy(false);
        emit changed();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        setBusy(false);
        emit notice(texts().errorWithMessage(failureText(e)), true);
    }
}

void UserProfileViewModel::acceptRequest()
{
    if (!m_requestId || m_busy)
        return;
    // Copied first because m_requestId is reset before the event is sent.
    const QString id = *m_requestId;
    // Set directly rather than through setBusy, so the flag and the fields below go out in one
    // changed. The closing setBusy(false) emits the second one, which moves action from Busy to
    // Contact unless a block outranks it.
    m_busy = true;
    m_isContact = true;
    m_pendingRequest.reset();
    m_requestId.reset();
    emit changed();
    send(AcceptContactRequest{id, m_deps.userId});
    setBusy(false);
}

void UserProfileViewModel::declineRequest()
{
    if (!m_requestId || m_busy)
        return;
    const QString id = *m_requestId;
    m_busy = true;
    m_pendingRequest.reset();
    m_requestId.reset();
    emit changed();
    // If the messenger's counts change in response, onMessengerState loads the server's view of
    // this person again.
    send(RejectContactRequest{id});
    setBusy(false);
}

void UserProfileViewModel::revokeRequest()
{
    runDetached(revokeTask(), QStringLiteral("[UserProfile] revoke"));
}

QCoro::Task<> UserProfileViewModel::revokeTask()
{
    // The id came from a server answer and goes into the request path, so it has to pass the same
    // segment test as the user id.
    if (!m_requestId || !isSafePathSegment(*m_requestId))
        co_return;
    QPointer<UserProfileViewModel> self(this);
    setBusy(true);
    try {
        co_await m_deps.patch(QStringLiteral("/messenger/contacts/requests/") +
                              pathSegment(*m_requestId) + QStringLiteral("/reject"));
        if (!self)
            co_return;
        m_pendingRequest.reset();
        m_requestId.reset();
        setBusy(false);
        emit changed();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        setBusy(false);
        emit notice(failureText(e), true);
    }
}

void UserProfileViewModel::block()
{
    runDetached(blockTask(), QStringLiteral("[UserProfile] block"));
}

QCoro::Task<> UserProfileViewModel::blockTask()
{
    const std::optional<QString> id = segment();
    if (!id)
        co_return;
    QPointer<UserProfileViewModel> self(this);
    setBusy(true);
    try {
        co_await m_deps.post(QStringLiteral("/messenger/contacts/") + *id + QStringLiteral("/block"),
                             nullptr);
        if (!self)
            co_return;
        // Blocking also drops the contact and pending request locally, so no reload is needed. The
        // fields are final before announceBlock, so a listener that looks at this page sees the
        // finished state.
        m_isContact = false;
        m_pendingRequest.reset();
        m_requestId.reset();
        m_iBlockedThem = true;
        setBusy(false);
        emit changed();
        send(LoadConversations{});
        announceBlock();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        setBusy(false);
        emit notice(failureText(e), true);
    }
}

void UserProfileViewModel::unblock()
{
    runDetached(unblockTask(), QStringLiteral("[UserProfile] unblock"));
}

QCoro::Task<> UserProfileViewModel::unblockTask()
{
    const std::optional<QString> id = segment();
    if (!id)
        co_return;
    QPointer<UserProfileViewModel> self(this);
    setBusy(true);
    try {
        co_await m_deps.del(QStringLiteral("/messenger/contacts/") + *id + QStringLiteral("/block"));
    } catch (const std::exception &e) {
        if (self) {
            setBusy(false);
            emit notice(failureText(e), true);
        }
        co_return;
    }
    if (!self)
        co_return;
    // Announced while m_busy is still set, so blockChangedElsewhere ignores a call that comes back
    // here and only the load below runs.
    announceBlock();
    // Unlike after a block, the state is read again, because lifting the block does not tell
    // whether a contact or a request remains. Busy stays up until the answers are in.
    co_await load();
    if (self)
        setBusy(false);
}

void UserProfileViewModel::announceBlock()
{
    if (!m_deps.blockChanged)
        return;
    // By the person's id (the route may name them by username), which the chats know.
    const QString id = textOf(m_profile, "id");
    // Makes blockChangedElsewhere return at once if the callback leads straight back to this
    // object. It covers only calls made before the callback returns.
    m_announcing = true;
    m_deps.blockChanged(id.isEmpty() ? m_deps.userId : id);
    m_announcing = false;
}

void UserProfileViewModel::blockChangedElsewhere(const QString &userId)
{
    if (m_announcing || m_busy)
        return;
    // Either form of identifier matches: with route "sam" and profile id "42", a change for "sam"
    // or for "42" loads again.
    const QString id = textOf(m_profile, "id");
    if (userId != m_deps.userId && userId != id)
        return;
    runDetached(load(), QStringLiteral("[UserProfile] load"));
}

void UserProfileViewModel::removeContact()
{
    runDetached(removeTask(), QStringLiteral("[UserProfile] remove"));
}

QCoro::Task<> UserProfileViewModel::removeTask()
{
    const std::optional<QString> id = segment();
    if (!id)
        co_return;
    QPointer<UserProfileViewModel> self(this);
    setBusy(true);
    try {
        co_await m_deps.del(QStringLiteral("/messenger/contacts/") + *id);
        if (!self)
            co_return;
        // Told only after the server has accepted the removal, so the contacts list does not drop
        // a person whose removal failed.
        if (m_deps.contactRemoved)
            m_deps.contactRemoved(m_deps.userId);
        m_isContact = false;
        m_pendingRequest.reset();
        m_requestId.reset();
        setBusy(false);
        emit changed();
        send(LoadConversations{});
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        setBusy(false);
        emit notice(failureText(e), true);
    }
}

void UserProfileViewModel::editAlias()
{
    runDetached(editAliasTask(), QStringLiteral("[UserProfile] alias editor"));
}

QCoro::Task<> UserProfileViewModel::editAliasTask()
{
    if (!m_deps.editAlias)
        co_return;
    QPointer<UserProfileViewModel> self(this);
    const QVariant saved = co_await m_deps.editAlias(m_deps.userId, m_customName, displayName());
    // A result that does not equal true, an empty QVariant included, ends here without a request.
    if (!self || saved != QVariant(true))
        co_return;
    // A successful load ends by starting loadAlias, which is how the saved alias reaches title.
    runDetached(load(), QStringLiteral("[UserProfile] reload"));
    send(LoadConversations{});
}

} // namespace orvel
