/*
 * Passes messenger requests to the remote data source and re-emits its events as the repository's
 * own signals, while a second route carries plain texts over the mesh. A sent text goes to the
 * socket if that is connected and then, on a later turn of the event loop, to the participants the
 * mesh can reach. When there are none, a text with a temporary id waits in the pending queue, and
 * a peer discovery sends that peer what it is due. Both mesh paths build the same kind of envelope
 * and report through the adapter's outbound signal, which leaves here as meshOutboundStream.
 */
#include "messenger_repository_impl.h"

#include "core/utils/logging.h"
#include "core/utils/run_detached.h"
#include "features/mesh/data/mesh_services.h"
#include "features/messenger/data/messenger_cache_service.h"
#include "features/messenger/data/messenger_remote_data_source.h"
#include "features/messenger/data/pending_mesh_send_queue.h"

#include <QPointer>
#include <QUuid>

namespace orvel {

namespace {

// The conversation id and the content are left out because the data source takes them as separate
// arguments. A new send option has to be copied here or in copyMessageFile; otherwise it keeps its
// default and is lost on the way to the socket.
SendMessageOptions optionsOf(const OutgoingMessage &m)
{
    SendMessageOptions o;
    o.clientTempId = m.clientTempId;
    o.topicId = m.topicId;
    o.replyToId = m.replyToId;
    o.waveform = m.waveform;
    o.durationMs = m.durationMs;
    o.silent = m.silent;
    copyMessageFile(m, o);
    return o;
}

// Rethrows the stored exception to get at its text, since an exception_ptr cannot be inspected
// directly. The pointer must not be null, because rethrowing null is undefined; both callers test
// it first. Anything not derived from std::exception becomes "unknown error".
QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

// The services are kept as references, so they must outlive the repository. The two callbacks are
// moved in and may be empty; meshEligibleParticipants tests them before each call.
MessengerRepositoryImpl::MessengerRepositoryImpl(MessengerRemoteDataSource &remote,
                                                 MessengerCacheService &cache,
                                                 SelfUserId selfUserId,
                                                 MeshContactKeys &contactKeys,
                                                 MeshVisible meshVisible,
                                                 MeshMessengerAdapter &meshAdapter,
                                                 PendingMeshSendQueue &meshQueue, Clock &clock,
                                                 QObject *parent)
    : IMessengerRepository(parent), m_remote(remote), m_cache(cache),
      m_selfUserId(std::move(selfUserId)), m_contactKeys(contactKeys),
      m_meshVisible(std::move(meshVisible)), m_meshAdapter(meshAdapter), m_meshQueue(meshQueue),
      m_clock(clock)
{
    // The qualified QObject::connect is needed throughout this class: its own connect(accessToken)
    // hides the inherited name, so an unqualified call would not find the signal and slot
    // overloads.
    forwardStreams();
    // Using this as the context object ends the subscription when the repository is destroyed. The
    // coroutine takes the event by value, because the signal's reference is only good until this
    // lambda returns while the sends may go on longer.
    QObject::connect(&m_meshAdapter, &MeshMessengerAdapter::peerDiscovered, this,
                     [this](const AdaptedPeerDiscovered &event) {
                         runDetached(onMeshPeerDiscovered(event), QStringLiteral("[mesh-retry]"));
                     });
    // Mesh messages get a stream of their own instead of being merged into messageStream, so a
    // listener has to subscribe to both to see messages from either route.
    QObject::connect(&m_meshAdapter, &MeshMessengerAdapter::inbound, this,
                     [this](const AdaptedInboundMessage &m) {
                         emit meshMessageStream(MeshInboundMessage{m.senderUserId,
                                                                   m.conversationId, m.content,
                                                                   m.sentAt});
                     });
    // Closes a loop: meshFanout and onMeshPeerDiscovered call emitOutbound on the adapter, and its
    // signal comes back out here for the repository's listeners.
    QObject::connect(&m_meshAdapter, &MeshMessengerAdapter::outbound, this,
                     &IMessengerRepository::meshOutboundStream);
}

// Joins signal to signal, so the arguments pass through unchanged and no slot runs in between.
// Called once, from the constructor; a second call would connect each pair again and deliver its
// events twice. A new stream in the data source stays unseen by the repository's listeners until a
// line is added here.
void MessengerRepositoryImpl::forwardStreams()
{
    using DS = MessengerRemoteDataSource;
    using R = IMessengerRepository;
    MessengerRemoteDataSource *ds = &m_remote;
    QObject::connect(ds, &DS::messageStream, this, &R::messageStream);
    QObject::connect(ds, &DS::callInviteStream, this, &R::callInviteStream);
    QObject::connect(ds, &DS::callAnsweredStream, this, &R::callAnsweredStream);
    QObject::connect(ds, &DS::callEndedStream, this, &R::callEndedStream);
    QObject::connect(ds, &DS::messageUpdatedStream, this, &R::messageUpdatedStream);
    QObject::connect(ds, &DS::messagesReadStream, this, &R::messagesReadStream);
    QObject::connect(ds, &DS::groupUpdatedStream, this, &R::groupUpdatedStream);
    QObject::connect(ds, &DS::groupMemberAddedStream, this, &R::groupMemberAddedStream);
    QObject::connect(ds, &DS::groupMemberRemovedStream, this, &R::groupMemberRemovedStream);
    QObject::connect(ds, &DS::groupRoleChangedStream, this, &R::groupRoleChangedStream);
    QObject::connect(ds, &DS::groupCreatedStream, this, &R::groupCreatedStream);
    QObject::connect(ds, &DS::groupDeletedStream, this, &R::groupDeletedStream);
    QObject::connect(ds, &DS::groupCallStartedStream, this, &R::groupCallStartedStream);
    QObject::connect(ds, &DS::groupCallEndedStream, this, &R::groupCallEndedStream);
    QObject::connect(ds, &DS::conversationStateStream, this, &R::conversationStateStream);
    QObject::connect(ds, &DS::messagePinnedStream, this, &R::messagePinnedStream);
    QObject::connect(ds, &DS::messageUnpinnedStream, this, &R::messageUnpinnedStream);
    QObject::connect(ds, &DS::pinsClearedStream, this, &R::pinsClearedStream);
    QObject::connect(ds, &DS::messageDeletedStream, this, &R::messageDeletedStream);
    QObject::connect(ds, &DS::messageAckedStream, this, &R::messageAckedStream);
    QObject::connect(ds, &DS::typingStream, this, &R::typingStream);
    QObject::connect(ds, &DS::contactRequestStream, this, &R::contactRequestStream);
    QObject::connect(ds, &DS::contactAcceptedStream, this, &R::contactAcceptedStream);
    QObject::connect(ds, &DS::socketErrorStream, this, &R::socketErrorStream);
    QObject::connect(ds, &DS::reactionUpdatedStream, this, &R::reactionUpdatedStream);
    QObject::connect(ds, &DS::analystChunkStream, this, &R::analystChunkStream);
    QObject::connect(ds, &DS::analystSeamStream, this, &R::analystSeamStream);
    QObject::connect(ds, &DS::reconnectStream, this, &R::reconnectStream);
    QObject::connect(ds, &DS::disconnectStream, this, &R::disconnectStream);
}

void MessengerRepositoryImpl::connect(const QString &accessToken)
{
    m_remote.connect(accessToken);
}

bool MessengerRepositoryImpl::isConnected() const
{
    return m_remote.isConnected();
}

// Ends only the remote side. The mesh subscriptions last until the repository is destroyed, and
// the texts waiting in the mesh queue are kept.
void MessengerRepositoryImpl::dispose()
{
    m_remote.dispose();
}

// This and the other coroutines below that only await the data source add no handling of their
// own: a failure thrown there reaches whoever awaits the task.
QCoro::Task<QList<ConversationEntity>> MessengerRepositoryImpl::getConversations()
{
    co_return co_await m_remote.getConversations();
}

void MessengerRepositoryImpl::joinConversation(const QString &conversationId)
{
    m_remote.joinConversation(conversationId);
}

// Parameters of the coroutines are taken by value so that they live in the coroutine's frame. A
// reference could dangle once the call suspends and the caller's strings are gone. The plain void
// methods finish before they return and can take references.
QCoro::Task<Json> MessengerRepositoryImpl::getMessages(QString conversationId,
                                                       std::optional<QString> cursor,
                                                       std::optional<QString> topicId)
{
    co_return co_await m_remote.getMessages(conversationId, cursor, topicId);
}

QCoro::Task<QList<UserSearchEntity>> MessengerRepositoryImpl::searchUsers(QString query)
{
    co_return co_await m_remote.searchUsers(query);
}

QCoro::Task<ConversationEntity> MessengerRepositoryImpl::createConversation(QString participantId)
{
    co_return co_await m_remote.createConversation(participantId);
}

void MessengerRepositoryImpl::markRead(const QString &conversationId)
{
    m_remote.markRead(conversationId);
}

QCoro::Task<ConversationEntity>
MessengerRepositoryImpl::createGroupConversation(QString name, QStringList participantIds)
{
    co_return co_await m_remote.createGroupConversation(name, participantIds);
}

QCoro::Task<QList<GroupMemberEntity>> MessengerRepositoryImpl::getGroupMembers(
    QString conversationId)
{
    co_return co_await m_remote.getGroupMembers(conversationId);
}

QCoro::Task<> MessengerRepositoryImpl::addGroupMembers(QString conversationId,
                                                       QStringList userIds)
{
    co_await m_remote.addGroupMembers(conversationId, userIds);
}

QCoro::Task<> MessengerRepositoryImpl::removeGroupMember(QString conversationId, QString userId)
{
    co_await m_remote.removeGroupMember(conversationId, userId);
}

QCoro::Task<> MessengerRepositoryImpl::changeGroupMemberRole(QString conversationId,
                                                             QString userId, QString role)
{
    co_await m_remote.changeGroupMemberRole(conversationId, userId, role);
}

QCoro::Task<> MessengerRepositoryImpl::leaveGroup(QString conversationId)
{
    co_await m_remote.leaveGroup(conversationId);
}

QCoro::Task<> MessengerRepositoryImpl::deleteGroup(QString conversationId)
{
    co_await m_remote.deleteGroup(conversationId);
}

QCoro::Task<> MessengerRepositoryImpl::updateGroupInfo(QString conversationId,
                                                       GroupInfoChanges changes)
{
    co_await m_remote.updateGroupInfo(conversationId, changes);
}

// The duration is passed on as it is, including when it is absent; no default is filled in here.
QCoro::Task<Json> MessengerRepositoryImpl::muteConversation(QString conversationId,
                                                            std::optional<qint64> durationMinutes)
{
    co_return co_await m_remote.muteConversation(conversationId, durationMinutes);
}

QCoro::Task<> MessengerRepositoryImpl::unmuteConversation(QString conversationId)
{
    co_await m_remote.unmuteConversation(conversationId);
}

QCoro::Task<> MessengerRepositoryImpl::saveDraft(QString conversationId, QString text)
{
    co_await m_remote.saveDraft(conversationId, text);
}

QCoro::Task<> MessengerRepositoryImpl::setArchived(QString conversationId, bool archived)
{
    co_await m_remote.setArchived(conversationId, archived);
}

QCoro::Task<> MessengerRepositoryImpl::setChatPinned(QString conversationId, bool pinned)
{
    co_await m_remote.setChatPinned(conversationId, pinned);
}

QCoro::Task<QList<MessageEntity>>
MessengerRepositoryImpl::forwardMessages(QString targetConversationId, QStringList messageIds)
{
    co_return co_await m_remote.forwardMessages(targetConversationId, messageIds);
}

void MessengerRepositoryImpl::editMessage(const QString &conversationId,
                                          const QString &messageId, const QString &content)
{
    m_remote.editMessage(conversationId, messageId, content);
}

void MessengerRepositoryImpl::deleteMessage(const QString &conversationId,
                                            const QString &messageId, const QString &scope)
{
    m_remote.deleteMessage(conversationId, messageId, scope);
}

void MessengerRepositoryImpl::sendTyping(const QString &conversationId, bool isTyping)
{
    m_remote.sendTyping(conversationId, isTyping);
}

QCoro::Task<Json> MessengerRepositoryImpl::sendContactRequest(QString receiverId)
{
    co_return co_await m_remote.sendContactRequest(receiverId);
}

QCoro::Task<QList<Json>> MessengerRepositoryImpl::getContactRequests()
{
    co_return co_await m_remote.getContactRequests();
}

QCoro::Task<QList<Json>> MessengerRepositoryImpl::getSentContactRequests()
{
    co_return co_await m_remote.getSentContactRequests();
}

QCoro::Task<Json> MessengerRepositoryImpl::acceptContactRequest(QString requestId)
{
    co_return co_await m_remote.acceptContactRequest(requestId);
}

QCoro::Task<> MessengerRepositoryImpl::rejectContactRequest(QString requestId)
{
    co_await m_remote.rejectContactRequest(requestId);
}

void MessengerRepositoryImpl::reactToMessage(const QString &conversationId,
                                             const QString &messageId, const QString &emoji)
{
    m_remote.reactToMessage(conversationId, messageId, emoji);
}

QCoro::Task<Json> MessengerRepositoryImpl::pinMessage(QString conversationId, QString messageId)
{
    co_return co_await m_remote.pinMessage(conversationId, messageId);
}

QCoro::Task<Json> MessengerRepositoryImpl::unpinMessage(QString conversationId,
                                                        QString messageId)
{
    co_return co_await m_remote.unpinMessage(conversationId, messageId);
}

QCoro::Task<Json> MessengerRepositoryImpl::unpinAll(QString conversationId)
{
    co_return co_await m_remote.unpinAll(conversationId);
}

// An absent upTo is handed on as absent, not replaced by the current time.
QCoro::Task<Json> MessengerRepositoryImpl::dismissPins(QString conversationId,
                                                       std::optional<IsoDateTime> upTo)
{
    co_return co_await m_remote.dismissPins(conversationId, upTo);
}

QCoro::Task<SyncResult> MessengerRepositoryImpl::sync(std::optional<QString> cursor)
{
    co_return co_await m_remote.sync(cursor);
}

QCoro::Task<QString> MessengerRepositoryImpl::getOrCreateSavedConversation()
{
    co_return co_await m_remote.getOrCreateSavedConversation();
}

QCoro::Task<QList<MessageEntity>> MessengerRepositoryImpl::getPinnedMessages(
    QString conversationId)
{
    co_return co_await m_remote.getPinnedMessages(conversationId);
}

// The prefix is cut only at the start: "temp_42" gives "mesh-out-42", and an id without the
// prefix, such as "42", gives the same. The fan-out and the retry both use this, so one message
// has one mesh id whichever path delivers it.
QString MessengerRepositoryImpl::meshOutId(const QString &clientTempId)
{
    const QLatin1String prefix("temp_");
    return QStringLiteral("mesh-out-") +
           (clientTempId.startsWith(prefix) ? clientTempId.mid(prefix.size()) : clientTempId);
}

// Starts up to two independent deliveries: the socket now, the mesh afterwards. The mesh part is
// tried whether or not the socket was connected.
void MessengerRepositoryImpl::sendMessage(const OutgoingMessage &message)
{
    // Without a connection the caller's outbox record waits for the resend on the next connect;
    // nothing goes into the socket's own send buffer, so nothing is sent twice.
    if (m_remote.isConnected())
        m_remote.sendMessage(message.conversationId, message.content, optionsOf(message));
    // The mesh envelope is built from the ids, the content and the time alone, with no place for a
    // file or a reply reference. Such messages therefore go by the socket only and never enter the
    // mesh queue.
    if (message.fileUrl || message.s3Key || message.replyToId)
        return;
    // After the caller has returned: what the fan-out emits never re-enters its caller.
    QPointer<MessengerRepositoryImpl> self(this);
    // Copies are taken because the message is the caller's and may be gone when the queued call
    // runs.
    const std::optional<QString> tempId = message.clientTempId;
    const QString content = message.content;
    const QString conversationId = message.conversationId;
    // Qt::QueuedConnection is what puts the fan-out off: the default connection type would run it
    // at once in the same thread, and outbound events would be emitted before sendMessage returns.
    QMetaObject::invokeMethod(
        this,
        [self, tempId, content, conversationId] {
            if (self)
                self->meshFanout(tempId, content, conversationId);
        },
        Qt::QueuedConnection);
}

// A participant passes when it is not the user, is visible on the mesh, has a known user key and
// has at least one device under that key. The cheap checks come before the key lookups. The result
// keeps the order of participantIds, which decides whom meshFanout names as the first peer.
QList<MessengerRepositoryImpl::EligiblePeer>
MessengerRepositoryImpl::meshEligibleParticipants(const ConversationEntity &conversation) const
{
    // With no known own id nobody is skipped as self, and the other checks alone decide.
    const std::optional<QString> selfId = m_selfUserId ? m_selfUserId() : std::nullopt;
    QList<EligiblePeer> peers;
    for (const QString &participant : conversation.participantIds) {
        if (selfId && participant == *selfId)
            continue;
        // A missing visibility callback counts as nobody visible. Calling an empty std::function
        // would throw.
        if (!m_meshVisible || !m_meshVisible(participant))
            continue;
        const std::optional<QByteArray> userPk = m_contactKeys.userPkForContactUserId(participant);
        if (!userPk)
            continue;
        const QList<QByteArray> devices = m_contactKeys.devicesFor(*userPk);
        if (devices.isEmpty())
            continue;
        // Only the first listed device is addressed, so a participant with three devices still
        // takes one place in the list and gets one envelope.
        peers.append(EligiblePeer{participant, devices.first()});
    }
    return peers;
}

// Runs from the event loop, after sendMessage has returned. It ends in one of three ways: nothing
// is sent, the text is queued for a later discovery, or one envelope goes to each eligible peer.
// Nothing is reported back to the sender except the outbound event.
void MessengerRepositoryImpl::meshFanout(const std::optional<QString> &clientTempId,
                                         const QString &content, const QString &conversationId)
{
    // Exceptions must not escape into Qt's event loop, which does not support them, so a standard
    // exception from the cache, the key lookup or the queue ends here as a log line.
    try {
        const std::optional<ConversationEntity> conversation =
            m_cache.getConversationById(conversationId);
        // Participants are known only from the cached conversation. Without it there is nobody to
        // address, and the text is not queued either.
        if (!conversation) {
            qCDebug(lcMeshFanout).noquote() << "[mesh-fanout] no cached conversation for " +
                                                   conversationId + ", skipping mesh";
            return;
        }
        const QList<EligiblePeer> peers = meshEligibleParticipants(*conversation);
        // Read once, so that the queue entry, the envelope and the outbound event carry the same
        // time. A retry reuses the stored value, and a text delivered later still shows when it
        // was sent.
        const IsoDateTime sentAt = IsoDateTime::fromQDateTime(m_clock.nowUtc());
        if (peers.isEmpty()) {
            // The queue is keyed by the temporary id, so a text without one cannot be kept for a
            // retry.
            if (!clientTempId) {
                qCDebug(lcMeshFanout).noquote() << "[mesh-fanout] no eligible peers for " +
                                                       conversationId + ", server-only";
                return;
            }
            m_meshQueue.enqueue(*clientTempId, content, conversationId, sentAt);
            qCDebug(lcMeshFanout).noquote()
                << QStringLiteral("[mesh-fanout] no eligible peers — enqueued for retry "
                                  "(clientId=") +
                       *clientTempId + u')';
            return;
        }
        // Counts the eligible peers, not the members: a group of 200 with 12 reachable is served,
        // exactly 50 peers still pass, and 51 skip the mesh altogether. No partial fan-out is
        // made, and the text is not queued.
        if (peers.size() > kMeshFanoutLimit) {
            qCDebug(lcMeshFanout).noquote()
                << QStringLiteral("[mesh-fanout] group size %1 > %2, mesh skipped (server-only)")
                       .arg(peers.size())
                       .arg(kMeshFanoutLimit);
            return;
        }
        // The envelope needs an id even when the caller gave none, so a random one is made. It is
        // used for this envelope only; the outbound event below needs the caller's own id.
        const QString clientId =
            clientTempId ? *clientTempId : QUuid::createUuid().toString(QUuid::WithoutBraces);
        const Json envelope =
            MeshMessengerAdapter::textEnvelope(conversationId, clientId, content, sentAt);
        // The sends run side by side without being awaited, so a slow peer does not hold up the
        // others. Each coroutine has its own copy of the peer and the envelope, since the loop
        // variable and the local envelope are gone before the sends need finish.
        for (const EligiblePeer &peer : peers)
            runDetached(sendToPeer(peer, envelope), QStringLiteral("[mesh-fanout]"));
        // One event is emitted per message, however many peers it goes to, and it names the first
        // of them. It does not wait for the sends to finish. Without a temporary id there is
        // nothing to tie the event to, so none is emitted.
        if (clientTempId) {
            m_meshAdapter.emitOutbound(MeshOutboundMessage{meshOutId(*clientTempId),
                                                           conversationId, peers.first().userId,
                                                           *clientTempId, content, sentAt});
        }
    } catch (const std::exception &e) {
        qCDebug(lcMeshFanout).noquote()
            << "[mesh-fanout] unexpected error: " + QString::fromUtf8(e.what());
    }
}

// Sends one envelope to one peer and turns a failure into a log line, so that one unreachable peer
// does not affect the others. After the await it uses only its own parameters and no member, so it
// does not depend on the repository still being there.
QCoro::Task<> MessengerRepositoryImpl::sendToPeer(EligiblePeer peer, Json envelope)
{
    std::exception_ptr failure;
    try {
        co_await m_meshAdapter.sendEnvelopeToPeer(peer.userId, envelope, peer.deviceKey);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        qCDebug(lcMeshFanout).noquote()
            << "[mesh-fanout] send to " + peer.userId + " failed: " + errorText(failure);
    }
}

// Sends a newly discovered peer the queued texts of conversations it takes part in, one after
// another and oldest first. Example for a group with A and B: when A appears, the text is sent and
// the outbound event emitted; when B appears, it is sent again without an event; when A reappears,
// nothing is due.
QCoro::Task<> MessengerRepositoryImpl::onMeshPeerDiscovered(AdaptedPeerDiscovered event)
{
    // The repository may be destroyed while a send is suspended, and this pointer then becomes
    // null. It has to be checked after each await, before a member is touched.
    QPointer<MessengerRepositoryImpl> self(this);
    // Captures this unguarded, which works because dueFor calls it before the first suspension. A
    // conversation missing from the cache gives an empty list: its texts are not due now but stay
    // queued.
    const PendingMeshSendQueue::ParticipantsOf participantsOf = [this](const QString &id) {
        const std::optional<ConversationEntity> c = m_cache.getConversationById(id);
        return c ? c->participantIds : QStringList();
    };
    // The result is a list of copies, so texts may be queued or removed during the awaits below
    // without disturbing the loop.
    const QList<PendingMeshSendEntry> due = m_meshQueue.dueFor(participantsOf, event.contactUserId);
    for (const PendingMeshSendEntry &entry : due) {
        // Built from the stored id and time, not fresh ones, so the envelope matches what an
        // immediate fan-out would have sent.
        const Json envelope = MeshMessengerAdapter::textEnvelope(
            entry.conversationId, entry.clientTempId, entry.content, entry.sentAt);
        std::exception_ptr failure;
        try {
            co_await m_meshAdapter.sendEnvelopeToPeer(event.contactUserId, envelope,
                                                      event.deviceKey);
        } catch (...) {
            failure = std::current_exception();
        }
        // Comes before both the failure and the success branch. The exception was stored rather
        // than handled in the catch block so that the two share this one check.
        if (!self)
            co_return;
        if (failure) {
            qCDebug(lcMeshRetry).noquote() << "[mesh-retry] send to " + event.contactUserId +
                                                  " failed: " + errorText(failure) +
                                                  " (will retry on next discover)";
            // The entry is left unmarked, so dueFor returns it again at this peer's next
            // discovery. The remaining texts are still tried.
            continue;
        }
        const std::optional<bool> first =
            m_meshQueue.markDelivered(entry.clientTempId, event.contactUserId);
        // Empty means the entry was removed from the queue during the send, false that another
        // participant already had it. In both cases no event is emitted, which keeps it to one per
        // queued text.
        if (first && *first) {
            m_meshAdapter.emitOutbound(MeshOutboundMessage{
                meshOutId(entry.clientTempId), entry.conversationId, event.contactUserId,
                entry.clientTempId, entry.content, entry.sentAt});
        }
        qCDebug(lcMeshRetry).noquote()
            << "[mesh-retry] delivered " + entry.clientTempId + " to " + event.contactUserId;
    }
}

} // namespace orvel
