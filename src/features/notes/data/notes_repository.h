#pragma once

#include "core/utils/alive_token.h"
#include "core/storage/box_watcher.h"
#include "core/storage/conflict_resolution.h"
#include "core/storage/outbox_op.h"
#include "features/notes/domain/note_entity.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class Clock;
class NotesLocalDataSource;
class NotesRemoteDataSource;
class OutboxQueue;

class INotesRepository
{
public:
    virtual ~INotesRepository() = default;

    // Pulls the service's notes into the store; never fails.
    virtual QCoro::Task<> refresh() = 0;
    // The stored notes, newest updatedAt first: on the next event-loop turn, then after
    // every turn that changed the store.
    virtual std::unique_ptr<ListWatcher<NoteEntity>> watchAll() = 0;
    // How many stored notes carry the service's conflicting copy, on the same schedule.
    virtual std::unique_ptr<SnapshotWatcher<int>> watchConflictCount() = 0;
    virtual QCoro::Task<NoteEntity> create(QString title, QString content,
                                           NoteSource source = NoteSource::manual) = 0;
    // Throws when the note is not stored here.
    virtual QCoro::Task<NoteEntity> update(QString id, std::optional<QString> title,
                                           std::optional<QString> content) = 0;
    virtual QCoro::Task<> remove(QString id) = 0;
    virtual QCoro::Task<> resolveConflict(QString id, ConflictResolution resolution) = 0;
};

// Local-first notes: changes land locally with an outbox record, the replay sends them.
class NotesRepositoryImpl final : public INotesRepository
{
public:
    // The refresh reads at most this many pages; with more it keeps local notes it did not see.
    static constexpr int kMaxPages = 50;

    NotesRepositoryImpl(NotesLocalDataSource &local, NotesRemoteDataSource &remote,
                        OutboxQueue &outbox, std::function<QString()> newId, Clock &clock);

    QCoro::Task<> refresh() override;
    std::unique_ptr<ListWatcher<NoteEntity>> watchAll() override;
    std::unique_ptr<SnapshotWatcher<int>> watchConflictCount() override;
    QCoro::Task<NoteEntity> create(QString title, QString content, NoteSource source) override;
    QCoro::Task<NoteEntity> update(QString id, std::optional<QString> title,
                                   std::optional<QString> content) override;
    QCoro::Task<> remove(QString id) override;
    QCoro::Task<> resolveConflict(QString id, ConflictResolution resolution) override;

    // The synchronous parts; each commits the note, the queue and the tombstone as one
    // transaction, so a failure leaves nothing half-written.
    NoteEntity createNow(const QString &title, const QString &content, NoteSource source);
    NoteEntity updateNow(const QString &id, const std::optional<QString> &title,
                         const std::optional<QString> &content);
    void removeNow(const QString &id);
    // True when the service's copy had no readable version and a refresh should follow.
    bool resolveConflictNow(const QString &id, ConflictResolution resolution);

private:
    OutboxOp newOp(OutboxOpKind kind, const QString &id) const;
    QList<OutboxOp> queuedFor(const QString &id) const;

    NotesLocalDataSource &m_local;
    NotesRemoteDataSource &m_remote;
    OutboxQueue &m_outbox;
    std::function<QString()> m_newId;
    Clock &m_clock;
    AliveToken m_alive;
};

} // namespace orvel
