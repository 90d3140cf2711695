/*
 * Merges the messenger's lists into the local contacts while protecting what the user changes on
 * this device. refresh() reads the lists and hands them to applyRefresh(), which works without
 * suspending. Every local change goes through changedHere(), whose running count lets a refresh
 * recognise people changed after its reads began. Answers to requests are stored together with an
 * outbox op and sent by a detached drain. Marks in a second box keep removed people from returning
 * through conversations that still exist.
 */
#include "contacts_repository.h"

#include "core/storage/box_store.h"
#include "core/storage/chunked_writes.h"
#include "core/storage/outbox_queue.h"
#include "core/storage/outbox_replay.h"
#include "core/utils/clock.h"
#include "core/utils/run_detached.h"
#include "features/contacts/data/contacts_local_data_source.h"
#include "features/messenger/data/messenger_remote_data_source.h"
#include "features/messenger/domain/conversation_entity.h"

#include <QHash>
#include <QSet>

namespace orvel {

namespace {

// "status" null counts as open.
bool isOpen(const Json &request)
{
    // A missing status counts as open as well; any other value, such as "ACCEPTED", does not.
    const auto it = request.find("status");
    return it == request.end() || it->is_null() || *it == "PENDING";
}

QString textOrEmpty(const Json &object, const char *key)
{
    return stringAt(object, key).value_or(QString());
}

// Text that does not parse gives none instead of an error, so one bad timestamp cannot end a
// refresh.
std::optional<IsoDateTime> lenientTime(const Json &object, const char *key)
{
    const auto text = stringAt(object, key);
    return text ? IsoDateTime::parse(*text) : std::nullopt;
}

// When the request was last changed, else made.
std::optional<IsoDateTime> requestTime(const Json &request)
{
    // An "updatedAt" that is present but does not parse also falls back to "createdAt".
    std::optional<IsoDateTime> at = lenientTime(request, "updatedAt");
    return at ? at : lenientTime(request, "createdAt");
}

} // namespace

ContactsRepositoryImpl::ContactsRepositoryImpl(ContactsLocalDataSource &local,
                                               MessengerRemoteDataSource &remote,
                                               OutboxQueue &outbox, OutboxReplayService &replay,
                                               std::function<QString()> newId, Clock &clock)
    : m_local(local), m_remote(remote), m_outbox(outbox), m_replay(replay),
      m_newId(std::move(newId)), m_clock(clock)
{
    // m_listening is the context of these connections, so they end with the repository and the
    // captured pointer is not used after that.
    QObject::connect(&m_remote, &MessengerRemoteDataSource::contactAdded, &m_listening,
                     [this](const QString &userId) { contactAdded(userId); });
    QObject::connect(&m_remote, &MessengerRemoteDataSource::contactRemoved, &m_listening,
                     [this](const QString &userId) { contactRemoved(userId); });
    // Someone accepted a request the user sent (from any of the user's devices).
    QObject::connect(&m_remote, &MessengerRemoteDataSource::contactAcceptedStream, &m_listening,
                     [this](const Json &payload) {
                         if (const auto userId = stringAt(payload, "userId"))
                             contactAdded(*userId);
                     });
}

QCoro::Task<> ContactsCacheService::init()
{
    // Nothing here suspends; the co_return below only makes this a coroutine that start-up can
    // await.
    m_store.openRecreating(kBoxName);
    co_return;
}

std::unique_ptr<ListWatcher<ContactItemEntity>> ContactsRepositoryImpl::watchAll()
{
    return m_local.watchAll();
}

void ContactsRepositoryImpl::upsertPreservingPending(const ContactItemEntity &contact)
{
    // A contact with a queued answer stays as it is until the answer settles. An equal one is
    // skipped so that an unchanged contact causes no box write and does not wake the watchers.
    const auto stored = m_local.getById(contact.userId);
    if (stored && (stored->localPending || *stored == contact))
        return;
    m_local.upsert(contact);
}

QCoro::Task<> ContactsRepositoryImpl::refresh()
{
    // The three reads run together; the refresh goes on only when all three answered.
    const AliveGuard alive = m_alive.guard();
    // Read before the requests start, so that later changes get a higher count. With m_changes at
    // 4 here, a contact removed during the reads is recorded at 5, and changedSince() finds 5 > 4.
    const quint64 readFrom = m_changes;
    ++m_refreshing;
    // A QCoro task starts running when it is called, so all the requests are under way before the
    // first await below, which only collects results.
    auto incomingTask = m_remote.getContactRequests();
    auto conversationsTask = m_remote.getConversations();
    auto sentTask = m_remote.getSentContactRequests();
    auto aliasesTask = m_remote.getContactAliases();
    bool failed = false;
    QList<Json> incoming;
    QList<ConversationEntity> conversations;
    QList<Json> sent;
    QList<Json> aliases;
    // Each await has its own try block, so a failed list does not keep the remaining tasks from
    // being awaited.
    try {
        incoming = co_await std::move(incomingTask);
    } catch (const std::exception &) {
        failed = true;
    }
    try {
        conversations = co_await std::move(conversationsTask);
    } catch (const std::exception &) {
        failed = true;
    }
    try {
        sent = co_await std::move(sentTask);
    } catch (const std::exception &) {
        failed = true;
    }
    try {
        aliases = co_await std::move(aliasesTask);
    } catch (const std::exception &) {
        failed = true;
    }
    // The repository is gone, so not even m_refreshing may be touched.
    if (!alive)
        co_return;
    // Incomplete lists are not applied at all: a person absent from a failed list would look
    // dropped and be deleted.
    if (!failed) {
        try {
            // Nothing suspends from here on: an answer given meanwhile is seen, never
            // overwritten.
            applyRefresh(incoming, conversations, sent, aliases, readFrom);
        } catch (const std::exception &) {
            // A refresh ends silently; what it already wrote stays.
        }
    }
    // Overlapping refreshes share the map, so only the last to end clears it. With two running,
    // the first takes the count from 2 to 1 and leaves the entries for the other. m_changes is not
    // reset, which keeps counts comparable.
    if (--m_refreshing == 0)
        m_changedAt.clear();
}

void ContactsRepositoryImpl::changedHere(const QString &userId)
{
    // The count is raised before it is stored, so the very first change gets 1 and is already
    // above a refresh that began at 0.
    m_changedAt.insert(userId, ++m_changes);
}

bool ContactsRepositoryImpl::changedSince(const QString &userId, quint64 count) const
{
    const auto it = m_changedAt.constFind(userId);
    // The comparison is strict: a change counted exactly at the starting value came before the
    // reads, so the lists may overwrite it.
    return it != m_changedAt.cend() && *it > count;
}

// The order of the steps sets the precedence. Removal marks are settled first, because the
// conversation loop depends on them. Then open incoming requests, direct conversations and open
// sent requests are taken in turn, and the first to name a person wins through the seen set.
// Deletion comes last, once seen is complete.
void ContactsRepositoryImpl::applyRefresh(const QList<Json> &incoming,
                                          const QList<ConversationEntity> &conversations,
                                          const QList<Json> &sent, const QList<Json> &aliases,
                                          quint64 readFrom)
{
    // The name the user gave someone wins over the one the lists carry.
    QHash<QString, QString> named;
    for (const Json &alias : aliases) {
        const QString target = textOrEmpty(alias, "targetId");
        const QString name = textOrEmpty(alias, "customName").trimmed();
        if (!target.isEmpty() && !name.isEmpty())
            named.insert(target, name);
    }
    Box &removedBox = m_local.store().box(kRemovedBoxName);
    // Those the user removed, with when (none: marked before times were kept).
    QHash<QString, std::optional<IsoDateTime>> removed;
    for (const auto &[userId, when] : removedBox.entries()) {
        std::optional<IsoDateTime> at;
        // A value that is not text, or does not parse, leaves the time empty. addedSince() cannot
        // compare such a mark, so it stays until the person is added again on this device or
        // through a pushed acceptance.
        if (when.is_string())
            at = IsoDateTime::parse(toQString(when.get<std::string>()));
        removed.insert(userId, at);
    }
    // A request between the two made after the removal, sent or accepted (here the lists speak
    // for another device): a contact again, as if added here.
    std::vector<std::function<void()>> unmarks;
    // A mark made at 10:00 is lifted by a request changed at 10:05 or at exactly 10:00, but not by
    // one from 9:55 or one without a time. A person changed here since the reads began is left
    // alone.
    const auto addedSince = [&](const QString &userId, const Json &request) {
        const auto it = removed.constFind(userId);
        if (it == removed.cend() || !*it || changedSince(userId, readFrom))
            return;
        const std::optional<IsoDateTime> at = requestTime(request);
        if (!at || at->microsSinceEpoch() < (*it)->microsSinceEpoch())
            return;
        // Dropped from the local map at once so that the conversation loop below lets the person
        // in; the box itself is changed by the queued function.
        removed.remove(userId);
        unmarks.push_back([this, userId] { unmarkRemoved(userId); });
    };
    const auto accepted = [](const Json &request) {
        return request.is_object() && request.value("status", Json()) == "ACCEPTED";
    };
    for (const Json &request : sent)
        if (request.is_object() && (isOpen(request) || accepted(request)))
            addedSince(textOrEmpty(request, "receiverId"), request);
    // An open incoming request does not lift the mark, since it is only the other person's wish.
    // The incoming loop below lists it whether or not there is a mark.
    for (const Json &request : incoming)
        if (accepted(request))
            addedSince(textOrEmpty(request, "senderId"), request);
    writeInChunks(m_local.store(), unmarks);

    // Requests answered on this device whose answer has not reached the service yet: the
    // service still lists them as open, but they must not come back.
    QSet<QString> answered;
    // The entity id of these ops is the request id. An op in any other status does not hide its
    // request.
    for (const OutboxOp &op : m_outbox.pending())
        if (op.feature == u"contacts"
            && (op.status == OutboxOpStatus::pending || op.status == OutboxOpStatus::inflight))
            answered.insert(op.entityId);

    QSet<QString> seen;
    std::vector<std::function<void()>> writes;
    // Only queues the write. Whether the stored contact has an answer waiting is checked when the
    // queued function runs, in upsertPreservingPending().
    const auto write = [&](ContactItemEntity c) {
        if (const auto alias = named.constFind(c.userId); alias != named.cend())
            c.name = *alias;
        // Changed here after the lists were read: as the change left it.
        if (changedSince(c.userId, readFrom))
            return;
        writes.push_back([this, c = std::move(c)] { upsertPreservingPending(c); });
    };
    for (const Json &request : incoming) {
        // One malformed entry ends the whole merge. The contact writes are still only queued at
        // this point, so none of them happens; marks lifted above stay lifted.
        if (!request.is_object())
            throw JsonFormatError("contact request: expected an object");
        if (!isOpen(request))
            continue;
        const QString sender = textOrEmpty(request, "senderId");
        if (sender.isEmpty())
            continue;
        const auto requestId = stringAt(request, "id");
        // The sender is not added to seen here, so a direct conversation with them can still list
        // them as accepted.
        if (requestId && answered.contains(*requestId))
            continue;
        seen.insert(sender);
        ContactItemEntity c;
        c.userId = sender;
        c.name = textOrEmpty(request, "senderName");
        c.username = stringAt(request, "senderUsername");
        c.avatarUrl = stringAt(request, "senderAvatar");
        c.status = ContactStatus::incoming;
        c.requestId = requestId;
        write(std::move(c));
    }
    for (const ConversationEntity &conversation : conversations) {
        if (conversation.type.toUpper() != u"DIRECT")
            continue;
        const QString other = conversation.otherUserId.value_or(QString());
        // A removed person is left out of seen too, so the last step also deletes a contact that
        // was still stored for them.
        if (other.isEmpty() || seen.contains(other) || removed.contains(other))
            continue;
        seen.insert(other);
        ContactItemEntity c;
        c.userId = other;
        c.name = conversation.otherUserName.value_or(QString());
        c.avatarUrl = conversation.otherUserAvatar;
        c.status = ContactStatus::accepted;
        c.conversationId = conversation.id;
        write(std::move(c));
    }
    for (const Json &request : sent) {
        if (!request.is_object())
            throw JsonFormatError("sent contact request: expected an object");
        if (!isOpen(request))
            continue;
        const QString receiver = textOrEmpty(request, "receiverId");
        // Someone already listed from a direct conversation stays accepted even while a sent
        // request is still open.
        if (receiver.isEmpty() || seen.contains(receiver))
            continue;
        seen.insert(receiver);
        ContactItemEntity c;
        c.userId = receiver;
        c.name = textOrEmpty(request, "receiverName");
        c.username = stringAt(request, "receiverUsername");
        c.avatarUrl = stringAt(request, "receiverAvatar");
        c.status = ContactStatus::pending;
        c.requestId = stringAt(request, "id");
        c.requestSentAt = lenientTime(request, "updatedAt");
        if (!c.requestSentAt)
            c.requestSentAt = lenientTime(request, "createdAt");
        write(std::move(c));
    }
    writeInChunks(m_local.store(), writes);

    std::vector<std::function<void()>> removals;
    // Deletes the people whom no list named. Contacts with a queued answer are kept, because the
    // lists may not show that answer yet, and so are those changed here during the reads.
    for (const ContactItemEntity &c : m_local.getAll())
        if (!c.localPending && !seen.contains(c.userId) && !changedSince(c.userId, readFrom))
            removals.push_back([this, id = c.userId] { m_local.remove(id); });
    writeInChunks(m_local.store(), removals);
}

QCoro::Task<Json> ContactsRepositoryImpl::sendContactRequest(QString userId)
{
    // The data source says `contactAdded` when the service took it.
    co_return co_await m_remote.sendContactRequest(userId);
}

void ContactsRepositoryImpl::contactRenamed(const QString &userId, const QString &name)
{
    // Counted even if nothing is written below: a refresh already reading may carry the old name
    // and would otherwise put it back.
    changedHere(userId);
    const QString shown = name.trimmed();
    std::optional<ContactItemEntity> contact = m_local.getById(userId);
    if (!contact || shown.isEmpty() || contact->name == shown)
        return;
    contact->name = shown;
    m_writes.run([&] { m_local.upsert(*contact); });
}

void ContactsRepositoryImpl::contactRemoved(const QString &userId)
{
    if (userId.isEmpty())
        return;
    changedHere(userId);
    // Kept as UTC text, which applyRefresh() parses again to compare the removal with the times of
    // requests.
    const Json when = toStd(IsoDateTime::fromQDateTime(m_clock.nowUtc()).toUtc().toIsoString());
    m_writes.run([&] {
        // Both writes commit together. A contact deleted without its mark would return with the
        // next refresh through the direct conversation.
        m_local.store().transaction([&] {
            m_local.remove(userId);
            m_local.store().box(kRemovedBoxName).put(userId, when);
        });
    });
}

void ContactsRepositoryImpl::contactAdded(const QString &userId)
{
    if (userId.isEmpty())
        return;
    // No contact is written here. Clearing the mark lets a later refresh list the person again,
    // while one already running leaves them alone.
    changedHere(userId);
    unmarkRemoved(userId);
}

void ContactsRepositoryImpl::unmarkRemoved(const QString &userId)
{
    Box &removed = m_local.store().box(kRemovedBoxName);
    // Asking first avoids a write when the person has no mark.
    if (removed.contains(userId))
        m_writes.run([&] { removed.remove(userId); });
}

QCoro::Task<> ContactsRepositoryImpl::acceptContactRequest(QString requestId, QString userId)
{
    // The task is finished once the local change is made; it does not wait for the service to hear
    // of the answer.
    answerNow(requestId, userId, true);
    co_return;
}

QCoro::Task<> ContactsRepositoryImpl::rejectContactRequest(QString requestId, QString userId)
{
    answerNow(requestId, userId, false);
    co_return;
}

void ContactsRepositoryImpl::answerNow(const QString &requestId, const QString &userId,
                                       bool accept)
{
    OutboxOp op = OutboxOp::pending(m_newId(), QStringLiteral("contacts"), OutboxOpKind::update,
                                    requestId, m_clock.nowUtc());
    // These two words must match the ones ContactsOutboxReplayHandler::replay() accepts, as it
    // gives up on any other action.
    op.payload = Json{{"action", accept ? "accept" : "reject"}};
    changedHere(userId);
    if (accept)
        unmarkRemoved(userId);
    m_local.store().transaction([&] {
        if (accept) {
            // The pending mark shields the contact from refreshes until settleAcceptance() clears
            // it. If no contact is stored, the answer is queued all the same.
            if (auto contact = m_local.getById(userId)) {
                contact->status = ContactStatus::accepted;
                contact->localPending = true;
                m_local.upsert(*contact);
            }
        } else {
            m_local.remove(userId);
        }
        // At most one answer per request waits: the latest decision wins.
        for (const OutboxOp &queued : m_outbox.pending())
            if (queued.feature == op.feature && queued.entityId == requestId)
                m_outbox.remove(queued.opId);
        // Must follow the loop, which would otherwise remove this op as well, since it has the
        // same feature and request id.
        m_outbox.enqueue(op);
    });
    // Started after the transaction so that the drain finds the new op stored. It runs detached,
    // and the caller does not wait for it.
    runDetached(m_replay.drain(), QStringLiteral("[Contacts] drain"));
}

} // namespace orvel
