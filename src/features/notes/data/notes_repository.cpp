#include "notes_repository.h"

#include "core/storage/box_store.h"
#include "core/storage/local_first_conflict.h"
#include "core/storage/local_first_refresh.h"
#include "core/storage/outbox_queue.h"
#include "core/utils/clock.h"
#include "features/notes/data/notes_local_data_source.h"
#include "features/notes/data/notes_remote_data_source.h"

#include <QSet>
#include <algorithm>
#include <stdexcept>

namespace orvel {

namespace {
const QString kFeature = QStringLiteral("notes");
} // namespace

NotesRepositoryImpl::NotesRepositoryImpl(NotesLocalDataSource &local,
                                         NotesRemoteDataSource &remote, OutboxQueue &outbox,
                                         std::function<QString()> newId, Clock &clock)
    : m_local(local), m_remote(remote), m_outbox(outbox), m_newId(std::move(newId)),
      m_clock(clock)
{
}

std::unique_ptr<ListWatcher<NoteEntity>> NotesRepositoryImpl::watchAll()
{
    return m_local.watchAll();
}

std::unique_ptr<SnapshotWatcher<int>> NotesRepositoryImpl::watchConflictCount()
{
    return std::make_unique<SnapshotWatcher<int>>(
        m_local.store().box(NotesLocalDataSource::kBoxName), [this] {
            const QList<NoteEntity> all = m_local.getAll();
            return int(std::count_if(all.begin(), all.end(),
                                     [](const NoteEntity &n) { return bool(n.conflictedWith); }));
        });
}

OutboxOp NotesRepositoryImpl::newOp(OutboxOpKind kind, const QString &id) const
{
    return OutboxOp::pending(m_newId(), kFeature, kind, id, m_clock.nowUtc());
}

QList<OutboxOp> NotesRepositoryImpl::queuedFor(const QString &id) const
{
    return m_outbox.queuedFor(kFeature, id);
}

QCoro::Task<NoteEntity> NotesRepositoryImpl::create(QString title, QString content,
                                                    NoteSource source)
{
    co_return createNow(title, content, source);
}

NoteEntity NotesRepositoryImpl::createNow(const QString &title, const QString &content,
                                          NoteSource source)
{
    const IsoDateTime now = IsoDateTime::fromQDateTime(m_clock.nowUtc()).toUtc();
    NoteEntity note;
    note.id = m_newId();
    note.title = title;
    note.content = content;
    note.source = source;
    note.createdAt = now;
    note.updatedAt = now;
    note.localPending = true;
    OutboxOp op = newOp(OutboxOpKind::create, note.id);
    op.payload = Json{{"title", toStd(title)},
                      {"content", toStd(content)},
                      {"source", toStd(noteSourceWireName(source))}};
    op.createdAt = now;
    // The note and its operation land together: a stored note without one is never sent.
    m_local.store().transaction([&] {
        m_local.upsert(note);
        m_outbox.enqueue(op);
    });
    return note;
}

QCoro::Task<NoteEntity> NotesRepositoryImpl::update(QString id, std::optional<QString> title,
                                                    std::optional<QString> content)
{
    co_return updateNow(id, title, content);
}

NoteEntity NotesRepositoryImpl::updateNow(const QString &id, const std::optional<QString> &title,
                                          const std::optional<QString> &content)
{
    const std::optional<NoteEntity> stored = m_local.getById(id);
    if (!stored)
        throw std::runtime_error(("Note " + id + " not in local store").toStdString());
    NoteEntity edited = *stored;
    if (title)
        edited.title = *title;
    if (content)
        edited.content = *content;
    edited.localPending = true;

    Json fields = Json::object();
    if (title)
        fields["title"] = toStd(*title);
    if (content)
        fields["content"] = toStd(*content);

    OutboxOp update = newOp(OutboxOpKind::update, id);
    update.payload = fields;
    update.expectedUpdatedAt = stored->updatedAt;
    m_local.store().transaction([&] {
        m_local.upsert(edited);
        m_outbox.queueEdit(queuedFor(id), update, [&](Json &body) {
            for (auto it = fields.begin(); it != fields.end(); ++it)
                body[it.key()] = it.value();
        });
    });
    return edited;
}

QCoro::Task<> NotesRepositoryImpl::remove(QString id)
{
    removeNow(id);
    co_return;
}

void NotesRepositoryImpl::removeNow(const QString &id)
{
    const QList<OutboxOp> queued = queuedFor(id);
    // A creation not being sent never reached the service (a refused one neither): dropping
    // it is the whole deletion. One being sent may arrive, so the deletion follows it.
    const bool unsent = std::any_of(queued.begin(), queued.end(), [](const OutboxOp &op) {
        return op.op == OutboxOpKind::create && op.status != OutboxOpStatus::inflight;
    });
    m_local.store().transaction([&] {
        for (const OutboxOp &op : queued)
            if (unsent || (op.op == OutboxOpKind::update && op.status != OutboxOpStatus::inflight))
                m_outbox.remove(op.opId);
        m_local.remove(id);
        m_local.markTombstone(id);
        if (!unsent)
            m_outbox.enqueue(newOp(OutboxOpKind::delete_, id));
    });
}

QCoro::Task<> NotesRepositoryImpl::resolveConflict(QString id, ConflictResolution resolution)
{
    if (resolveConflictNow(id, resolution)) {
        // The service's copy had no version: take its current state instead.
        co_await refresh();
    }
}

bool NotesRepositoryImpl::resolveConflictNow(const QString &id, ConflictResolution resolution)
{
    return resolveLocalFirstConflict<NoteEntity>(
        id, resolution, m_local, m_outbox, queuedFor(id),
        [this](OutboxOpKind kind, const QString &opId) { return newOp(kind, opId); });
}

QCoro::Task<> NotesRepositoryImpl::refresh()
{
    const AliveGuard alive = m_alive.guard();
    try {
        // Expired tombstones go even when the service cannot be reached.
        m_local.tombstonedIds();

        // Every page, not only the first: notes past the first page would otherwise be
        // removed from the store at each refresh.
        QList<Json> fetched;
        bool complete = false;
        for (int page = 0; page < kMaxPages; ++page) {
            const QList<Json> items = co_await m_remote.getPage(page * NotesRemoteDataSource::kPageSize);
            if (!alive)
                co_return;
            fetched.append(items);
            if (items.size() < NotesRemoteDataSource::kPageSize) {
                complete = true;
                break;
            }
        }

        // From here on nothing suspends. The queue and the tombstones are read after the
        // requests, so a note edited, created or deleted while they ran is seen.
        QSet<QString> queued;
        for (const OutboxOp &op : m_outbox.pending())
            if (op.feature == u"notes"
                && (op.status == OutboxOpStatus::pending || op.status == OutboxOpStatus::inflight))
                queued.insert(op.entityId);
        const QSet<QString> tombstoned = m_local.tombstonedIds();
        // A queued change or a recent deletion keeps the service's copy out (the note still
        // counts as listed); a queued change also keeps a note the service no longer lists.
        ServiceListRules<NoteEntity> rules;
        rules.withoutId = "note without id";
        rules.copyOf = [&](const QString &id) {
            return queued.contains(id) || tombstoned.contains(id) ? ServiceCopy::keepLocal
                                                                   : ServiceCopy::take;
        };
        rules.removeUnlisted = [&queued](const NoteEntity &n) { return !queued.contains(n.id); };
        applyServiceList(m_local, fetched, complete, rules);
    } catch (const std::exception &) {
        // A refresh ends silently; what it already wrote stays.
    }
}

} // namespace orvel
