/*
 * Gives the local-first tests a whole client in one object, plus builders for the records they
 * feed it. A test fills the stores with local entities, the service with JSON objects and the
 * queue with operations, then runs a refresh or a drain and compares what is left. The features
 * share one box store and one outbox queue, so their operations lie side by side and are told
 * apart by the feature name. Builders stamp fixed times, which makes the age of local and server
 * copies predictable, while relative dates come from the stack's own clock.
 */
#pragma once

#include "core/storage/outbox_queue.h"
#include "core/storage/outbox_replay.h"
#include "features/calendar/data/calendar_local_data_source.h"
#include "features/calendar/data/calendar_outbox_replay_handler.h"
#include "features/calendar/data/calendar_remote_data_source.h"
#include "features/calendar/data/calendar_repository.h"
#include "features/contacts/data/contacts_local_data_source.h"
#include "features/contacts/data/contacts_outbox_replay_handler.h"
#include "features/contacts/data/contacts_repository.h"
#include "features/messenger/data/messenger_remote_data_source.h"
#include "features/notes/data/notes_local_data_source.h"
#include "features/notes/data/notes_outbox_replay_handler.h"
#include "features/notes/data/notes_remote_data_source.h"
#include "features/notes/data/notes_repository.h"
#include "unit/api/http_test_support.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

namespace orvel::test {

inline QString newTestId()
{
    // Without braces the id is 36 characters, hex groups joined by hyphens. The repositories
    // receive this function as their id source.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The three local-first features over one data directory and one stand-in instance, with the
// repositories' time on a FakeClock. Drains run only when a test asks for one.
struct LocalFirstStack
{
    FakeClock clock;
    TokenVault vault;
    // A reference to the vault's own store, not a second one, so `vault` has to be declared before
    // it.
    BoxStore &boxes = vault.boxes;
    ApiStack api;
    OutboxQueue queue{boxes, clock};
    OutboxReplayService replay{queue, clock};
    CalendarLocalDataSource calendarLocal{boxes};
    CalendarRemoteDataSource calendarRemote{*api.dio};
    CalendarRepositoryImpl calendar{calendarLocal, calendarRemote, queue, newTestId, clock};
    CalendarOutboxReplayHandler calendarHandler{calendarRemote, calendarLocal, queue};
    NotesLocalDataSource notesLocal{boxes, clock};
    NotesRemoteDataSource notesRemote{*api.dio};
    NotesRepositoryImpl notes{notesLocal, notesRemote, queue, newTestId, clock};
    NotesOutboxReplayHandler notesHandler{notesRemote, notesLocal, queue};
    MessengerRemoteDataSource messenger{*api.dio};
    ContactsLocalDataSource contactsLocal{boxes};
    // Takes `replay` as well as the queue, unlike the other two repositories, so the service must
    // be declared above it.
    ContactsRepositoryImpl contacts{contactsLocal, messenger, queue, replay, newTestId, clock};
    ContactsOutboxReplayHandler contactsHandler{messenger, contactsLocal};

    explicit LocalFirstStack(const QString &base, StackTimes times = fastTimes())
        : api({base}, vault.service, nullptr, nullptr, times)
    {
        // Registration comes before any drain, so queued operations of all three features have a
        // handler.
        replay.registerHandler(calendarHandler);
        replay.registerHandler(notesHandler);
        replay.registerHandler(contactsHandler);
    }

    static StackTimes fastTimes()
    {
        StackTimes t;
        // Keeps tests that meet failed requests short; the remaining times stay at their defaults.
        t.retryDelayMs = 1;
        return t;
    }

    IsoDateTime now() const { return IsoDateTime::fromQDateTime(clock.nowUtc()); }
    IsoDateTime daysFromNow(double days) const
    {
        // Fractions and negative values work: a day is 86'400'000'000 microseconds, so -30.001
        // gives 30 days and 86.4 seconds back, just past a 30-day edge.
        return IsoDateTime::fromMicrosSinceEpoch(now().microsSinceEpoch()
                                                 + qint64(days * 86'400'000'000.0));
    }
};

inline OutboxOp queuedOp(const QString &feature, OutboxOpKind kind, const QString &entityId,
                         OutboxOpStatus status = OutboxOpStatus::pending,
                         std::optional<Json> payload = std::nullopt)
{
    // Only builds the operation; the caller enqueues it. `expectedUpdatedAt` is left alone, so a
    // test of conflicting updates sets it afterwards.
    OutboxOp op;
    op.opId = newTestId();
    op.feature = feature;
    op.op = kind;
    op.entityId = entityId;
    op.status = status;
    op.payload = std::move(payload);
    // The same instant for every operation, 2025-10-09 08:53:20 UTC. Tests that depend on queue
    // order must give each one its own `createdAt`.
    op.createdAt = IsoDateTime::fromMsSinceEpoch(1'760'000'000'000);
    return op;
}

inline CalendarEventEntity localEvent(const QString &id, const IsoDateTime &start,
                                      const QString &title = QStringLiteral("local"),
                                      bool pending = false)
{
    CalendarEventEntity e;
    e.id = id;
    e.title = title;
    e.startAt = start.toUtc();
    // Eight days later than the default `updatedAt` of `serverEvent`, so by default the local copy
    // looks newer.
    e.createdAt = IsoDateTime::fromMsSinceEpoch(1'760'000'000'000);
    e.updatedAt = e.createdAt;
    // Marks unsent changes: a refresh neither overwrites nor removes such an event.
    e.localPending = pending;
    return e;
}

inline Json serverEvent(const QString &id, const IsoDateTime &start,
                        const QString &title = QStringLiteral("server"),
                        const QString &updatedAt = QStringLiteral("2025-10-01T00:00:00.000Z"))
{
    // The service's form of an event, with times as UTC text. Passing a later `updatedAt`, such as
    // 2025-11-01 against an update that expects 2025-10-01, makes the service's copy the newer one
    // and the update conflict.
    return Json{{"id", toStd(id)},
                {"title", toStd(title)},
                {"type", "EVENT"},
                {"startAt", toStd(start.toUtc().toIsoString())},
                {"createdAt", "2025-10-01T00:00:00.000Z"},
                {"updatedAt", toStd(updatedAt)}};
}

inline NoteEntity localNote(const QString &id, const QString &content, bool pending = false,
                            qint64 updatedMs = 1'760'000'000'000)
{
    NoteEntity n;
    n.id = id;
    // The same title as in `serverNote`, so the content is what tells the two copies apart.
    n.title = QStringLiteral("t");
    n.content = content;
    n.createdAt = IsoDateTime::fromMsSinceEpoch(1'760'000'000'000);
    n.updatedAt = IsoDateTime::fromMsSinceEpoch(updatedMs);
    n.localPending = pending;
    return n;
}

inline Json serverNote(const QString &id, const QString &content,
                       const QString &updatedAt = QStringLiteral("2025-10-01T00:00:00.000Z"))
{
    return Json{{"id", toStd(id)},
                {"title", "t"},
                {"content", toStd(content)},
                {"source", "MANUAL"},
                {"createdAt", "2025-10-01T00:00:00.000Z"},
                {"updatedAt", toStd(updatedAt)}};
}

// Ids of a list, in order.
template <typename List, typename Key> QStringList idsOf(const List &list, Key key)
{
    // `key` is called as `key(item)`, so a lambda fits; duplicates are kept.
    QStringList out;
    for (const auto &item : list)
        out << key(item);
    return out;
}

// Makes every new outbox record fail inside SQLite (through a second connection).
inline bool refuseOutboxWrites(BoxStore &boxes)
{
    const QString name = QStringLiteral("refuse-outbox");
    bool ok = false;
    {
        // The inner scope destroys the query and the database handle before `removeDatabase`,
        // which Qt requires to release a connection cleanly.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(boxes.databasePath());
        // The trigger is stored in the database itself, so it also stops inserts made through the
        // store's own connection, while deletes still pass. The outbox table must already exist
        // and the trigger must not; otherwise the statement fails and the result is false.
        ok = db.open()
             && QSqlQuery(db).exec(QStringLiteral(
                 "CREATE TRIGGER refuse BEFORE INSERT ON \"box_outbox_v1\" "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace orvel::test
