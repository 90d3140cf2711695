#include "core/storage/outbox_replay.h"
#include "core/storage/outbox_queue.h"
#include "features/calendar/data/calendar_local_data_source.h"
#include "features/calendar/data/calendar_outbox_replay_handler.h"
#include "features/calendar/data/calendar_remote_data_source.h"
#include "features/contacts/data/contacts_local_data_source.h"
#include "features/contacts/data/contacts_outbox_replay_handler.h"
#include "features/messenger/data/messenger_remote_data_source.h"
#include "features/notes/data/notes_local_data_source.h"
#include "features/notes/data/notes_outbox_replay_handler.h"
#include "features/notes/data/notes_remote_data_source.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// Gives each outcome as one line of text, so data rows can hold the expected result as a string:
// the kind first, then the error or the service's copy. Whatever is not one of the first three
// must be a conflict, and std::get would throw if it were not.
QString describe(const OutboxReplayResult &r)
{
    if (std::holds_alternative<OutboxReplaySuccess>(r))
        return QStringLiteral("success");
    if (const auto *x = std::get_if<OutboxReplayRetry>(&r))
        return QStringLiteral("retry ") + x->error;
    if (const auto *x = std::get_if<OutboxReplayDead>(&r))
        return QStringLiteral("dead ") + x->error;
    return QStringLiteral("conflict ") + dumpJson(std::get<OutboxReplayConflict>(r).serverData);
}

} // namespace

class TstOutboxHandlers : public QObject
{
    Q_OBJECT
    std::unique_ptr<StandIn> m_standIn;
    // Owns the boxes and the token service that the objects below are built on, so it has to be
    // created before them.
    std::unique_ptr<TokenVault> m_vault;
    std::unique_ptr<ApiStack> m_api;
    std::unique_ptr<NotesLocalDataSource> m_notesLocal;
    std::unique_ptr<CalendarLocalDataSource> m_calendarLocal;
    std::unique_ptr<ContactsLocalDataSource> m_contactsLocal;
    // Handed to the notes and calendar handlers but not to the contacts one; the tests pass
    // operations straight to replay() and never enqueue them.
    std::unique_ptr<OutboxQueue> m_queue;
    std::unique_ptr<NotesRemoteDataSource> m_notesRemote;
    std::unique_ptr<CalendarRemoteDataSource> m_calendarRemote;
    std::unique_ptr<MessengerRemoteDataSource> m_messenger;
    std::unique_ptr<NotesOutboxReplayHandler> m_notes;
    std::unique_ptr<CalendarOutboxReplayHandler> m_calendar;
    std::unique_ptr<ContactsOutboxReplayHandler> m_contacts;

    // Any name other than "notes" or "calendar" ends up at the contacts handler, so a misspelt
    // feature would not be noticed here.
    OutboxReplayHandler &handler(const QString &feature)
    {
        if (feature == u"notes")
            return *m_notes;
        if (feature == u"calendar")
            return *m_calendar;
        return *m_contacts;
    }
    // Builds a fresh operation with a fixed creation time. Leaving the payload out gives an empty
    // object; a test that wants no payload at all has to pass nullopt, and handlers are tested
    // with both.
    static OutboxOp op(const QString &feature, OutboxOpKind kind, const QString &id,
                       std::optional<Json> payload = Json::object())
    {
        OutboxOp o;
        o.opId = QStringLiteral("op-") + id;
        o.feature = feature;
        o.op = kind;
        o.entityId = id;
        o.payload = std::move(payload);
        o.createdAt = IsoDateTime::fromMsSinceEpoch(1'700'000'000'000);
        return o;
    }
    // Runs the handler's task to its end and returns the value. A QVERIFY cannot be used here
    // because it returns without a value, so a task that does not finish aborts the run instead.
    OutboxReplayResult replay(const OutboxOp &o)
    {
        auto outcome = finish(handler(o.feature).replay(o));
        if (!outcome.value)
            qFatal("replay did not finish");
        return *outcome.value;
    }

private slots:
    void initTestCase()
    {
        m_standIn = std::make_unique<StandIn>(1);
        QVERIFY2(m_standIn->start(), qPrintable(m_standIn->error()));
        m_vault = std::make_unique<TokenVault>();
        StackTimes times;
        times.receiveMs = 400; // the "no answer" rows
        // Keeps any repeated attempts inside the API stack from slowing down the rows that force a
        // failure.
        times.retryDelayMs = 1;
        m_api = std::make_unique<ApiStack>(QStringList{candidate(*m_standIn, 0)}, m_vault->service,
                                           nullptr, nullptr, times);
        // Built from the bottom up: the data sources and the queue must exist before the handlers,
        // which are given references to them.
        m_notesLocal = std::make_unique<NotesLocalDataSource>(m_vault->boxes);
        m_notesRemote = std::make_unique<NotesRemoteDataSource>(*m_api->dio);
        m_calendarRemote = std::make_unique<CalendarRemoteDataSource>(*m_api->dio);
        m_messenger = std::make_unique<MessengerRemoteDataSource>(*m_api->dio);
        m_calendarLocal = std::make_unique<CalendarLocalDataSource>(m_vault->boxes);
        m_contactsLocal = std::make_unique<ContactsLocalDataSource>(m_vault->boxes);
        m_queue = std::make_unique<OutboxQueue>(m_vault->boxes, Clock::instance());
        m_notes = std::make_unique<NotesOutboxReplayHandler>(*m_notesRemote, *m_notesLocal, *m_queue);
        m_calendar = std::make_unique<CalendarOutboxReplayHandler>(*m_calendarRemote,
                                                                   *m_calendarLocal, *m_queue);
        m_contacts = std::make_unique<ContactsOutboxReplayHandler>(*m_messenger, *m_contactsLocal);
    }
    void cleanupTestCase()
    {
        m_contacts.reset();
        m_queue.reset();
        m_calendar.reset();
        m_notes.reset();
        m_api.reset();
        m_standIn.reset();
    }
    // Runs before each data row too, so a forced answer cannot leak into the next row and request
    // 0 is always the row's own first one. The local stores are not touched.
    void init() { m_standIn->reset(0); }

    // How each handler sorts the service's answers: conflicts carry the service's copy,
    // refusals are dead, passing failures are retried, and what is already done is success.
    void answers_data()
    {
        QTest::addColumn<QString>("feature");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("status"); // forced answer; 0 = let the stand-in answer; -1 = hang
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        // Test columns hold plain numbers, so the kinds are cast here and cast back in answers().
        const int create = int(OutboxOpKind::create), update = int(OutboxOpKind::update),
                  del = int(OutboxOpKind::delete_);
        // Only the copy inside "currentNote" is carried on, not the envelope around it; the
        // calendar rows do the same with "currentEvent".
        QTest::newRow("note update 409") << "notes" << update << "" << 409
            << R"({"currentNote":{"id":"x","title":"server"}})" << R"(conflict {"id":"x","title":"server"})";
        // A conflict without the service's copy is still a conflict, with an empty object in place
        // of the copy.
        QTest::newRow("note update 409 bare") << "notes" << update << "" << 409 << R"({"error":"c"})" << "conflict {}";
        QTest::newRow("event update 409") << "calendar" << update << "" << 409
            << R"({"currentEvent":{"id":"x"}})" << R"(conflict {"id":"x"})";
        QTest::newRow("event update 409 bare") << "calendar" << update << "" << 409 << "{}" << "conflict {}";
        // Nothing with this id exists on the service, so the delete has already reached its goal
        // and must not be retried or reported.
        QTest::newRow("note delete missing") << "notes" << del << "" << 0 << "" << "success";
        QTest::newRow("event delete missing") << "calendar" << del << "" << 0 << "" << "success";
        // For contacts the action in the payload chooses the request, so these rows just pass 0 as
        // the kind.
        QTest::newRow("accept missing") << "contacts" << 0 << "accept" << 0 << "" << "success";
        // The same 409 that means a conflict for a note means here that the request was already
        // settled.
        QTest::newRow("reject settled") << "contacts" << 0 << "reject" << 409 << "{}" << "success";
        // The text is built from the status and the body's "message": 400 and "bad title" give
        // "HTTP 400: bad title".
        QTest::newRow("note 400") << "notes" << create << "" << 400 << R"({"message":"bad title"})"
                                  << "dead HTTP 400: bad title";
        QTest::newRow("event 422") << "calendar" << update << "" << 422 << R"({"message":"invalid"})"
                                   << "dead HTTP 422: invalid";
        QTest::newRow("contacts 403") << "contacts" << 0 << "accept" << 403 << R"({"message":"no"})"
                                      << "dead HTTP 403: no";
        // 408 and 429 are client errors by number but pass with time, so they are retried like the
        // 5xx answers, unlike 400, 403 and 422.
        for (int s : {500, 503, 408, 429})
            QTest::addRow("note %d", s) << "notes" << create << "" << s << R"({"message":"later"})"
                                        << QStringLiteral("retry HTTP %1: later").arg(s);
        QTest::newRow("contacts 503") << "contacts" << 0 << "reject" << 503 << R"({"message":"later"})"
                                      << "retry HTTP 503: later";
        // With no answer there is no HTTP status, so the error shows 0; the operation stays alive
        // because the service may come back.
        QTest::newRow("no answer") << "calendar" << create << "" << -1 << "" << "retry HTTP 0: error.timeout";
    }
    void answers()
    {
        QFETCH(QString, feature);
        QFETCH(int, kind);
        QFETCH(QString, action);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        if (status > 0)
            m_standIn->fail(0, status, *parseJson(body), 10);
        else if (status < 0)
            m_standIn->hang(0, 10);
        std::optional<Json> payload = Json::object();
        if (feature == u"contacts")
            payload = Json{{"action", toStd(action)}};
        // The test never creates "id-1" on the service, and the "missing" rows depend on that.
        QCOMPARE(describe(replay(op(feature, OutboxOpKind(kind), QStringLiteral("id-1"), payload))),
                 expected);
    }

    // What the handlers send: bodies, optional keys, and ids kept inside one path segment.
    void requestBodies()
    {
        // No payload at all: the calendar handler must still send a body, holding just the id.
        replay(op(QStringLiteral("calendar"), OutboxOpKind::create, QStringLiteral("e1"), std::nullopt));
        replay(op(QStringLiteral("calendar"), OutboxOpKind::update, QStringLiteral("e1"),
                  Json{{"title", "T"}}));
        // An id with slashes, dots, a question mark and an equals sign would change the address if
        // it were put into the path raw.
        replay(op(QStringLiteral("notes"), OutboxOpKind::create, QStringLiteral("n/../1?x=1"), std::nullopt));
        const Json seen = m_standIn->requests(0);
        QCOMPARE(int(seen.size()), 3);
        QCOMPARE(dumpJson(seen[0]["body"]), QStringLiteral(R"({"id":"e1"})"));
        QCOMPARE(toQString(seen[1]["method"]), QStringLiteral("PATCH"));
        QCOMPARE(dumpJson(seen[1]["body"]), QStringLiteral(R"({"title":"T"})"));
        // In the body the id stays as it is. Unlike the calendar create, a note create without a
        // payload fills in an empty title, empty content and a source.
        QCOMPARE(dumpJson(seen[2]["body"]),
                 QStringLiteral(R"({"id":"n/../1?x=1","title":"","content":"","source":"MANUAL"})"));

        // An expected version goes out as UTC; a stale one meets the service's conflict.
        OutboxOp update = op(QStringLiteral("notes"), OutboxOpKind::update, QStringLiteral("n/../1?x=1"),
                             Json{{"content", "c2"}});
        update.expectedUpdatedAt = IsoDateTime::parse(QStringLiteral("2020-01-01T00:00:00.000Z"));
        QVERIFY(describe(replay(update)).startsWith(u"conflict {\"id\":\"n/../1?x=1\""));
        const Json last = m_standIn->requests(0).back();
        // Each slash becomes %2F, the question mark %3F and the equals sign %3D, so the id stays a
        // single segment and ".." cannot climb out of /notes.
        QCOMPARE(toQString(last["path"]), QStringLiteral("/notes/n%2F..%2F1%3Fx%3D1"));
        QCOMPARE(toQString(last["body"]["expectedUpdatedAt"]), QStringLiteral("2020-01-01T00:00:00.000Z"));
    }

    // After a note create or update the local note takes the service's updatedAt and loses its
    // pending mark; without "updatedAt" it keeps its own; a note deleted meanwhile stays gone.
    void notePendingMark()
    {
        const auto original = *IsoDateTime::parse(QStringLiteral("2026-01-01T00:00:00.000Z"));
        // Starts out pending, with a fixed old time that can be told apart from the one the
        // service will give.
        NoteEntity note{QStringLiteral("n1"), QStringLiteral("t"), QStringLiteral("c"),
                        NoteSource::manual, original, original, true, std::nullopt};
        m_notesLocal->upsert(note);
        QCOMPARE(describe(replay(op(QStringLiteral("notes"), OutboxOpKind::create, QStringLiteral("n1")))),
                 QStringLiteral("success"));
        const auto stored = m_notesLocal->getById(QStringLiteral("n1"));
        QVERIFY(!stored->localPending);
        const Json server = m_standIn->call(0, "GET", QStringLiteral("/__control/notes")).body;
        // The local time is brought to UTC first, so that both sides are written in the same form
        // whatever the machine's time zone.
        QCOMPARE(stored->updatedAt.toUtc().toIsoString(), toQString(server[0]["updatedAt"]));

        // Puts back the pending mark and the old time that the create has just replaced, so the
        // second half starts from the same state.
        m_notesLocal->upsert(note);
        // A successful answer with only an id, to cover the case where there is no new time to
        // take over.
        m_standIn->fail(0, 200, Json{{"id", "n1"}});
        QCOMPARE(describe(replay(op(QStringLiteral("notes"), OutboxOpKind::update, QStringLiteral("n1"),
                                    Json{{"title", "t2"}}))),
                 QStringLiteral("success"));
        QCOMPARE(m_notesLocal->getById(QStringLiteral("n1"))->updatedAt, original);
        QVERIFY(!m_notesLocal->getById(QStringLiteral("n1"))->localPending);

        // The operation outlives its note: the replay still runs, but it must not bring the local
        // record back.
        m_notesLocal->remove(QStringLiteral("n1"));
        replay(op(QStringLiteral("notes"), OutboxOpKind::create, QStringLiteral("n1")));
        QVERIFY(!m_notesLocal->getById(QStringLiteral("n1")));
    }

    // An edit made offline to a note or event the service has lost (404): the operation was
    // dead and the record kept its sync mark for ever. It is made again from the local copy
    // (every field, not only the edited ones) and settles; one deleted here meanwhile is not.
    void updateOfLostRecord_data()
    {
        // Two features, each with the record still stored here and with it deleted here; the
        // second case decides whether a create may follow the failed update.
        QTest::addColumn<QString>("feature");
        QTest::addColumn<bool>("keptHere");
        QTest::newRow("note") << "notes" << true;
        QTest::newRow("event") << "calendar" << true;
        QTest::newRow("note deleted here") << "notes" << false;
        QTest::newRow("event deleted here") << "calendar" << false;
    }
    void updateOfLostRecord()
    {
        QFETCH(QString, feature);
        QFETCH(bool, keptHere);
        const bool notes = feature == u"notes";
        const QString id = QStringLiteral("lost-1");
        const auto at = *IsoDateTime::parse(QStringLiteral("2026-01-01T00:00:00.000Z"));
        if (notes) {
            // The local copy already has the edited title, as it would after an offline edit, and
            // is marked pending.
            m_notesLocal->upsert(NoteEntity{id, QStringLiteral("t2"), QStringLiteral("body"),
                                            NoteSource::manual, at, at, true, std::nullopt});
        } else {
            CalendarEventEntity e;
            e.id = id;
            e.title = QStringLiteral("t2");
            // An event keeps in its description what a note keeps in its content, so both kinds
            // can be checked for the same "body" later.
            e.description = QStringLiteral("body");
            e.startAt = at;
            e.createdAt = e.updatedAt = at;
            e.localPending = true;
            m_calendarLocal->upsert(e);
        }
        if (!keptHere)
            notes ? m_notesLocal->remove(id) : m_calendarLocal->remove(id);

        // The payload carries only the title. If the service ends up with "body" as well, it can
        // only have come from the local copy.
        OutboxOp edit = op(feature, OutboxOpKind::update, id, Json{{"title", "t2"}});
        edit.expectedUpdatedAt = at;
        // Success in all four rows: a record made again is settled, and one deleted here has
        // nothing left to send.
        QCOMPARE(describe(replay(edit)), u"success");

        const Json seen = m_standIn->requests(0);
        QCOMPARE(toQString(seen[0]["method"]), u"PATCH");
        const Json server =
            m_standIn->call(0, "GET", QString::fromLatin1(notes ? "/__control/notes" : "/__control/calendar"))
                .body;
        // Deleted here: the update is the single request, and no create follows, so the service
        // does not get back a record the user removed.
        if (!keptHere) {
            QCOMPARE(int(seen.size()), 1);
            QCOMPARE(int(server.size()), 0);
            return;
        }
        // Still here: the update finds nothing on the service, and a create with the same id
        // follows within the same replay.
        QCOMPARE(int(seen.size()), 2);
        QCOMPARE(toQString(seen[1]["method"]), u"POST");
        QCOMPARE(int(server.size()), 1);
        QCOMPARE(toQString(server[0]["id"]), id);
        QCOMPARE(toQString(server[0]["title"]), u"t2");
        QCOMPARE(toQString(server[0][notes ? "content" : "description"]), u"body");
        const bool pending = notes ? m_notesLocal->getById(id)->localPending
                                   : m_calendarLocal->getById(id)->localPending;
        // The new record counts as synced, so the local pending mark must be gone, just as after
        // an ordinary update.
        QVERIFY(!pending);
        // The reset before each row clears only the service, so the local record is removed here
        // or it would stay for later tests.
        notes ? m_notesLocal->remove(id) : m_calendarLocal->remove(id);
    }

    // An unknown or missing action is dead without any request.
    void unknownContactsAction()
    {
        // The default payload has no "action", so the error text ends after the colon and its
        // space.
        QCOMPARE(describe(replay(op(QStringLiteral("contacts"), OutboxOpKind::create, QStringLiteral("r1")))),
                 QStringLiteral("dead unknown contacts action: "));
        // The kind differs from the case above, yet the outcome is the same sort of dead: the
        // action's name is what gets refused.
        QCOMPARE(describe(replay(op(QStringLiteral("contacts"), OutboxOpKind::update, QStringLiteral("r1"),
                                    Json{{"action", "block"}}))),
                 QStringLiteral("dead unknown contacts action: block"));
        QVERIFY(m_standIn->requests(0).empty());
        // Creates a real contact request on the service first, so this accept succeeds on an
        // existing record, unlike the "accept missing" row.
        m_standIn->call(0, "POST", QStringLiteral("/__control/contact-requests"), Json{{"id", "r2"}});
        QCOMPARE(describe(replay(op(QStringLiteral("contacts"), OutboxOpKind::create, QStringLiteral("r2"),
                                    Json{{"action", "accept"}}))),
                 QStringLiteral("success"));
        QCOMPARE(toQString(m_standIn->requests(0).back()["path"]),
                 QStringLiteral("/messenger/contacts/requests/r2/accept"));
    }
};

ORVEL_TEST(TstOutboxHandlers)
#include "tst_outbox_handlers.moc"
