/*
 * Drives a calendar and a notes voice assistant through scripted connections, fake audio devices
 * and recorded REST calls, and checks what they send, store and hand back. Voice and Notes wire an
 * assistant to lambdas over their own fields, so a test sets fields first and reads the recorded
 * ones afterwards. Some tests open a session and feed it frames; others run a tool directly and
 * compare its JSON as text, so key order counts. Both test classes put the process three hours
 * ahead of UTC with the clock at 10:00 UTC, and the expected times rest on that.
 */
#include "core/realtime_voice/voice_time.h"
#include "features/calendar/presentation/calendar_voice_session.h"
#include "features/notes/presentation/notes_voice_session.h"
#include "support/audio/fake_pcm_audio.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/test_registry.h"
#include "unit/assistant/voice_session_fakes.h"

#include <QCoroSignal>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>

using namespace orvel;
using namespace orvel::test;
using namespace Qt::StringLiterals;

// Holds a request until opened.
class Gate : public QObject
{
    Q_OBJECT
signals:
    // A coroutine awaiting this signal stays suspended until a test emits it.
    void opened();
};

namespace {

// One recorded REST call. For a GET, body holds the query parameters as an object, so queries and
// payloads are compared the same way.
struct Request
{
    QString method;
    QString path;
    Json body;
};

// The calendar's voice session over a scripted connection, fake audio and recorded REST.
struct Voice
{
    // 10:00 UTC is 13:00 in the zone the test class sets; the prompt text and the get_events range
    // are derived from it.
    FakeClock clock{QDateTime(QDate(2026, 1, 5), QTime(10, 0), Qt::UTC)};
    QTemporaryDir dir;
    // Built from clock, and members are initialised in declaration order, so clock has to stay
    // above it.
    FakeVoiceAudioDevices devices{clock};
    // Read through accessToken at each call, so a test can reset it after construction and before
    // opening a session.
    std::optional<QString> token = u"tok-secret"_s;
    // Not owned: each connection belongs to whoever called makeConnection, so an entry dangles
    // once that owner lets go of it.
    QList<FakeRealtimeConnection *> sockets;
    QList<Request> requests;
    // A path without an entry here is answered with the id "ev-new".
    QHash<QString, Json> answers; // by path
    QSet<QString> failing;        // paths that fail
    // Deletions go through their own callback, so their ids land here and not in requests.
    QStringList removed;
    int refreshes = 0;
    Gate gate;
    bool holdPatch = false;
    // Declared last so that it is destroyed first, while the fields its callbacks use still exist.
    std::unique_ptr<RealtimeCalendarVoiceAssistant> voice;

    // The callbacks capture this, so the object must stay where it was built. The Gate member, a
    // QObject, already rules out copying and moving.
    Voice()
    {
        CalendarVoiceDeps d;
        d.accessToken = [this] { return token; };
        d.proxyBase = QUrl(u"https://api.example.test"_s);
        d.makeConnection = [this]() -> std::unique_ptr<RealtimeVoiceConnection> {
            auto c = std::make_unique<FakeRealtimeConnection>();
            // The raw pointer has to be taken before the return hands ownership to the caller.
            sockets.append(c.get());
            return c;
        };
        d.audioDevices = &devices;
        d.clock = &clock;
        d.languageCode = [] { return u"en"_s; };
        // Shared by get, post and patch. The parameters are taken by value because the coroutine
        // may be suspended at the gate, past the life of the caller's arguments. The captures are
        // read through the lambda object, which must therefore outlive a suspended call.
        const auto answer = [this](QString method, QString path, Json body) -> QCoro::Task<Json> {
            // Recorded before the wait and the failure, so a held or failed request still shows up
            // in requests.
            requests.append({method, path, body});
            if (method == u"PATCH" && holdPatch)
                co_await qCoro(&gate, &Gate::opened);
            // Looked up after the gate. The exception comes out at the caller's co_await, as a
            // failed HTTP call would.
            if (failing.contains(path))
                throw std::runtime_error("HTTP 503");
            co_return answers.value(path, Json{{"id", "ev-new"}});
        };
        // The query is flattened into an object in iteration order; a repeated key would keep its
        // last value.
        d.get = [answer](QString path, QueryParams query) {
            Json q = Json::object();
            for (const auto &[k, v] : query)
                q[k.toStdString()] = v.toStdString();
            return answer(u"GET"_s, path, q);
        };
        d.post = [answer](QString path, Json body) { return answer(u"POST"_s, path, body); };
        d.patch = [answer](QString path, Json body) { return answer(u"PATCH"_s, path, body); };
        d.refresh = [this] { ++refreshes; };
        d.remove = [this](QString id) -> QCoro::Task<> {
            removed << id;
            co_return;
        };
        d.tempDir = dir.path();
        voice = std::make_unique<RealtimeCalendarVoiceAssistant>(std::move(d));
    }
    // Runs one tool without needing an open session, passing the arguments as JSON text. If the
    // coroutine fails, the result is an object with the error under "test", so the comparison that
    // follows prints the reason and no empty text reaches the parser.
    Json tool(const QString &name, const Json &args)
    {
        QString out;
        // The coroutine reads its captures through this temporary lambda, which lives until the
        // end of the full expression. runToEnd finishes within that expression; storing the task
        // and running it later would leave the captures dangling.
        const QString error = runToEnd(
            [&]() -> QCoro::Task<> { out = co_await voice->runTool(name, QString::fromStdString(args.dump())); }());
        if (!error.isEmpty())
            return Json{{"test", error.toStdString()}};
        return Json::parse(out.toStdString());
    }
    Json body(int i) const { return requests.at(i).body; }
};

// Throws when the value is not a string, so a wrong type does not pass as empty text.
QString text(const Json &j)
{
    return QString::fromStdString(j.get<std::string>());
}

} // namespace

// The calendar's voice assistant in a zone three hours ahead of UTC: its session settings, its
// five tools and their time rules, stopping during a tool, and starting without a token.
class TstCalendarVoice : public QObject
{
    Q_OBJECT

    QByteArray m_tz;

private slots:
    // POSIX gives the offset as what must be added to local time to reach UTC, so "UTC-3" lies
    // three hours ahead of it: 15:00 UTC reads 18:00. tzset makes the C library take up the new
    // value.
    void initTestCase()
    {
        m_tz = qgetenv("TZ");
        qputenv("TZ", "UTC-3");
        tzset();
    }
    // The zone belongs to the whole process, so it is put back for tests that run later. An empty
    // saved value is restored by unsetting the variable.
    void cleanupTestCase()
    {
        if (m_tz.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_tz);
        tzset();
    }

    void sessionSettings()
    {
        Voice v;
        // runToEnd gives the error text of the task; an empty string means it ended without an
        // exception.
        QCOMPARE(runToEnd(v.voice->openSession()), QString());
        QVERIFY(v.voice->active());
        FakeRealtimeConnection *ws = v.sockets.last();
        QVERIFY(ws->url.toString().contains(u"/voice/realtime-proxy"_s));
        // The order matters: the settings have to reach the service before the first response is
        // asked for.
        QCOMPARE(ws->types(), (QStringList{u"session.update"_s, u"response.create"_s}));
        const Json session = ws->sent[0]["session"];
        QVERIFY(!session.contains("create_response"));
        QStringList keys;
        for (auto it = session.begin(); it != session.end(); ++it)
            keys << QString::fromStdString(it.key());
        // Compares the whole list, so an added, missing or moved setting fails here.
        QCOMPARE(keys, (QStringList{u"modalities"_s, u"instructions"_s, u"voice"_s,
                                    u"input_audio_format"_s, u"output_audio_format"_s,
                                    u"input_audio_transcription"_s, u"turn_detection"_s,
                                    u"tools"_s, u"tool_choice"_s}));
        QStringList tools;
        for (const Json &t : session["tools"])
            tools << text(t["name"]);
        QCOMPARE(tools, (QStringList{u"create_event"_s, u"update_event"_s, u"delete_event"_s,
                                     u"get_events"_s, u"get_conversations"_s}));
        // 10:00 UTC on the clock, shown as local time.
        QVERIFY(text(session["instructions"]).startsWith(
            u"You are an assistant for calendar management. Now: 2026-01-05 13:00. "_s));
        // The prompt's sample time has no zone suffix; the tools read such a time as local and
        // convert it.
        QVERIFY(text(session["instructions"]).contains(u"pass \"2026-01-05T18:00:00\""_s));
        // The response is asked for once the microphone runs; chunks go out as they come.
        QVERIFY(v.devices.capture && v.devices.capture->isRunning());
        // The append frame is expected straight after the push, with no event loop turn between,
        // so a chunk of two bytes must not wait for more.
        v.devices.capture->push(QByteArray("\x01\x02", 2));
        QCOMPARE(ws->types().last(), u"input_audio_buffer.append"_s);
        // A second start while active does nothing.
        v.voice->startVoice();
        QCOMPARE(v.sockets.size(), 1);
    }

    // Each row gives the model's arguments, a path that fails (empty for none), the request paths
    // in order and the exact body of the last request.
    void createEvent_data()
    {
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("event");
        // 18:00 local minus three hours is 15:00Z, while displayTime keeps the local 18:00. An
        // endAt that cannot be parsed is left out and the event is still created.
        QTest::newRow("local 18:00")
            << uR"({"title":"Gym","type":"EVENT","startAt":"2026-01-05T18:00:00","endAt":"bad"})"_s
            << QString() << QStringList{u"/calendar"_s}
            << uR"({"title":"Gym","description":null,"type":"EVENT","startAt":"2026-01-05T15:00:00.000Z","displayTime":"18:00","createdBy":"ASSISTANT"})"_s;
        // A time that already ends in Z goes out untouched, without added milliseconds, and its
        // full text becomes displayTime. The local reminder beside it is converted: 17:45 becomes
        // 14:45Z.
        QTest::newRow("already UTC")
            << uR"({"title":"A","type":"REMINDER","startAt":"2026-01-05T15:00:00Z","reminderAt":"2026-01-05T17:45:00"})"_s
            << QString() << QStringList{u"/calendar"_s}
            << uR"({"title":"A","description":null,"type":"REMINDER","startAt":"2026-01-05T15:00:00Z","reminderAt":"2026-01-05T14:45:00.000Z","displayTime":"2026-01-05T15:00:00Z","createdBy":"ASSISTANT"})"_s;
        // A CALL first asks for a room. The code "r/1" is escaped to "r%2F1" in the link, which is
        // added to the description on a new line. With no title given, the event sends null while
        // the room is named "Meeting".
        QTest::newRow("call with a room")
            << uR"({"type":"CALL","description":"Plan","startAt":"2026-01-05T18:00:00","contactIds":["u2"]})"_s
            << QString() << QStringList{u"/voice/rooms/public"_s, u"/calendar"_s}
            << QString::fromStdString(
                   Json{{"title", nullptr},
                        {"description", "Plan\nhttps:" "//api.example.test/room/r%2F1"},
                        {"type", "CALL"},
                        {"startAt", "2026-01-05T15:00:00.000Z"},
                        {"contactIds", Json::array({"u2"})},
                        {"displayTime", "18:00"},
                        {"createdBy", "ASSISTANT"}}
                       .dump());
        // A failed room request does not stop the event: it goes out without a link, and its
        // description stays null.
        QTest::newRow("room failed")
            << uR"({"title":"Sync","type":"CALL","startAt":"2026-01-05T18:00:00"})"_s
            << u"/voice/rooms/public"_s << QStringList{u"/voice/rooms/public"_s, u"/calendar"_s}
            << uR"({"title":"Sync","description":null,"type":"CALL","startAt":"2026-01-05T15:00:00.000Z","displayTime":"18:00","createdBy":"ASSISTANT"})"_s;
    }
    void createEvent()
    {
        QFETCH(QString, args);
        QFETCH(QString, failing);
        QFETCH(QStringList, paths);
        QFETCH(QString, event);
        Voice v;
        // Prepared for each row, but used just by the CALL rows.
        v.answers.insert(u"/voice/rooms/public"_s, Json{{"code", "r/1"}});
        if (!failing.isEmpty())
            v.failing.insert(failing);
        const Json out = v.tool(u"create_event"_s, Json::parse(args.toStdString()));
        QStringList sent;
        for (const Request &r : v.requests)
            sent << r.path;
        QCOMPARE(sent, paths);
        // Two paths mean a room was requested first; it takes the event's title, or "Meeting" when
        // there is none.
        if (paths.size() == 2)
            QCOMPARE(text(v.body(0)["title"]), QString(args.contains(u"Sync"_s) ? u"Sync"_s : u"Meeting"_s));
        QCOMPARE(QString::fromStdString(v.requests.last().body.dump()), event);
        // The service's answer is handed to the model unchanged.
        QCOMPARE(QString::fromStdString(out.dump()), uR"({"id":"ev-new"})"_s);
        QCOMPARE(v.refreshes, 1);
    }

    // The calls share one Voice, so each check looks at the latest request and the order of the
    // steps matters.
    void otherTools()
    {
        Voice v;
        // update: the id as one segment, times converted.
        Json out = v.tool(u"update_event"_s,
                          Json{{"eventId", "ev/1"}, {"title", "New"}, {"startAt", "2026-01-06T09:30:00"}});
        QCOMPARE(v.requests.last().method, u"PATCH"_s);
        // The slash inside the id is escaped; left as it is, it would split the id into two path
        // segments.
        QCOMPARE(v.requests.last().path, u"/calendar/ev%2F1"_s);
        // The id travels in the path and not in the body. 09:30 local becomes 06:30Z.
        QCOMPARE(QString::fromStdString(v.requests.last().body.dump()),
                 uR"({"title":"New","startAt":"2026-01-06T06:30:00.000Z"})"_s);
        // Only the event's editable fields with their declared types go out; whatever else
        // the model sends (owner, ids, flags, a title of another type) stays behind.
        out = v.tool(u"update_event"_s,
                     Json::parse(R"({"eventId":"ev-2","ownerId":"u-evil","id":"ev-9","title":5,
                                    "isCancelled":true,"description":"D","reminderAt":null,
                                    "contactIds":["u1","u2"],"conflictedWith":["x"],
                                    "endAt":"2026-01-06T10:30:00","type":"CALL"})"));
        QCOMPARE(v.requests.last().path, u"/calendar/ev-2"_s);
        // A null reminderAt is kept, while the numeric title is dropped. The type is a valid
        // string and still stays out. 10:30 local becomes 07:30Z.
        QCOMPARE(QString::fromStdString(v.requests.last().body.dump()),
                 uR"({"description":"D","reminderAt":null,"contactIds":["u1","u2"],"endAt":"2026-01-06T07:30:00.000Z"})"_s);
        // One entry that is not a string drops the whole contactIds list, not just that entry; the
        // PATCH still goes out, with an empty body.
        out = v.tool(u"update_event"_s, Json::parse(R"({"eventId":"ev-3","contactIds":["u1",7]})"));
        QCOMPARE(QString::fromStdString(v.requests.last().body.dump()), u"{}"_s);
        // A missing, empty or ".." id must be refused before any request: an empty one would
        // address the collection, and ".." its parent path.
        for (const Json &bad : {Json::object(), Json{{"eventId", ""}}, Json{{"eventId", ".."}}}) {
            const qsizetype before = v.requests.size();
            out = v.tool(u"update_event"_s, bad);
            QVERIFY(out.contains("error"));
            QCOMPARE(v.requests.size(), before);
        }

        out = v.tool(u"delete_event"_s, Json{{"eventId", "ev-9"}});
        QCOMPARE(QString::fromStdString(out.dump()), uR"({"ok":true})"_s);
        QCOMPARE(v.removed, QStringList{u"ev-9"_s});

        // get_events: today's local midnight to 30 days on, answers back in local time.
        v.answers.insert(u"/calendar"_s,
                         Json::array({Json{{"id", "e1"}, {"startAt", "2026-01-05T15:00:00.000Z"},
                                           {"endAt", "nope"}},
                                      "x"}));
        out = v.tool(u"get_events"_s, Json::object());
        // The clock reads 13:00 local on 5 January, so that day's local midnight is 21:00Z on the
        // 4th. The end counts 30 days from now, not from midnight, which gives 10:00Z on 4
        // February.
        QCOMPARE(QString::fromStdString(v.requests.last().body.dump()),
                 uR"({"from":"2026-01-04T21:00:00.000Z","to":"2026-02-04T10:00:00.000Z"})"_s);
        // 15:00Z comes back as 18:00:00 without a suffix, the form the model is told to use. An
        // unreadable time and an entry that is not an object pass through as they are.
        QCOMPARE(QString::fromStdString(out.dump()),
                 uR"([{"id":"e1","startAt":"2026-01-05T18:00:00","endAt":"nope"},"x"])"_s);

        // Groups and entries with an empty name are left out. A conversation without an id is
        // kept, with an empty conversationId.
        v.answers.insert(u"/messenger/conversations"_s,
                         Json::array({Json{{"id", "c1"}, {"otherUserName", "Ann"}, {"otherUserId", "u2"}},
                                      Json{{"id", "g"}, {"isGroup", true}, {"otherUserName", "G"}, {"otherUserId", "u3"}},
                                      Json{{"id", "c3"}, {"otherUserName", ""}, {"otherUserId", "u4"}},
                                      Json{{"otherUserName", "Bob"}, {"otherUserId", "u5"}}}));
        out = v.tool(u"get_conversations"_s, Json::object());
        QCOMPARE(QString::fromStdString(out.dump()),
                 uR"([{"name":"Ann","userId":"u2","conversationId":"c1"},{"name":"Bob","userId":"u5","conversationId":""}])"_s);

        // An unknown name yields an error object as the tool's result, not an exception.
        QCOMPARE(QString::fromStdString(v.tool(u"set_alarm"_s, Json::object()).dump()),
                 uR"({"error":"unknown"})"_s);
    }

    // A stop while a tool runs: the request completes, nothing is sent back.
    void stopDuringTool()
    {
        Voice v;
        QCOMPARE(runToEnd(v.voice->openSession()), QString());
        FakeRealtimeConnection *ws = v.sockets.last();
        // Set before the frames arrive, so that the PATCH stops at the gate.
        v.holdPatch = true;
        // The call id and the name come with the delta and are absent from the done frame, so the
        // assistant has to remember them. The arguments are JSON text inside JSON, hence the inner
        // dump.
        ws->frame(QString::fromStdString(Json{{"type", "response.function_call_arguments.delta"},
                                              {"call_id", "c1"},
                                              {"name", "update_event"},
                                              {"delta", Json{{"eventId", "e1"}}.dump()}}
                                             .dump()));
        ws->frame(uR"({"type":"response.function_call_arguments.done"})"_s);
        // The request is recorded just before it waits, so a count of one means the tool is now
        // held at the gate.
        QTRY_COMPARE(v.requests.size(), 1);
        // Marks where the frames sent after the stop would begin.
        const qsizetype sent = ws->sent.size();
        v.voice->stopVoice();
        QVERIFY(!v.voice->active());
        // The connection is released later; until then it shows what reached it.
        QPointer<FakeRealtimeConnection> alive(ws);
        emit v.gate.opened();
        QVERIFY(alive);
        QVERIFY(!ws->types().mid(sent).contains(u"conversation.item.create"_s));
        QVERIFY(v.refreshes >= 1);
    }

    void withoutToken()
    {
        Voice v;
        v.token.reset();
        QSignalSpy failed(v.voice.get(), &CalendarVoiceAssistant::failed);
        // Opening without a token ends normally; the problem is reported through the failed
        // signal.
        QCOMPARE(runToEnd(v.voice->openSession()), QString());
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0][0].toString(), u"Not authenticated"_s);
        QVERIFY(!v.voice->active() && !v.voice->connecting());
        // The token is checked before makeConnection is called.
        QVERIFY(v.sockets.isEmpty());
    }
};

namespace {

// The counterpart of Voice for notes. Its REST answers are fixed, with no failures or held calls,
// and notes are created through a callback of their own.
struct Notes
{
    FakeClock clock{QDateTime(QDate(2026, 1, 5), QTime(10, 0), Qt::UTC)};
    QTemporaryDir dir;
    FakeVoiceAudioDevices devices{clock};
    // Read at each call of languageCode; it differs from the language of the prompt, so the two
    // can be told apart.
    QString language = u"de"_s;
    QList<FakeRealtimeConnection *> sockets;
    QList<Request> requests;
    QStringList notes;
    int refreshes = 0;
    std::unique_ptr<RealtimeNotesVoiceAssistant> voice;

    Notes()
    {
        NotesVoiceDeps d;
        d.accessToken = [] { return std::optional<QString>(u"tok"_s); };
        d.proxyBase = QUrl(u"https://api.example.test"_s);
        d.makeConnection = [this]() -> std::unique_ptr<RealtimeVoiceConnection> {
            auto c = std::make_unique<FakeRealtimeConnection>();
            sockets.append(c.get());
            return c;
        };
        d.audioDevices = &devices;
        d.clock = &clock;
        d.languageCode = [this] { return language; };
        d.get = [this](QString path, QueryParams query) -> QCoro::Task<Json> {
            Json q = Json::object();
            for (const auto &[k, v] : query)
                q[k.toStdString()] = v.toStdString();
            requests.append({u"GET"_s, path, q});
            // Given in UTC, so the tool's conversion to local time shows in its result.
            co_return Json::array({Json{{"id", "e1"}, {"startAt", "2026-01-05T15:00:00.000Z"}}});
        };
        d.post = [this](QString path, Json body) -> QCoro::Task<Json> {
            requests.append({u"POST"_s, path, body});
            co_return Json{{"id", "ev"}};
        };
        d.createNote = [this](QString title, QString content) -> QCoro::Task<> {
            // Title and content share one string, so a note without a title reads "|milk".
            notes << title + u'|' + content;
            co_return;
        };
        d.refresh = [this] { ++refreshes; };
        d.tempDir = dir.path();
        voice = std::make_unique<RealtimeNotesVoiceAssistant>(std::move(d));
    }
    // Needs a tool that completes: the text from runToEnd is not kept here, and an empty result
    // makes the parse throw.
    Json tool(const QString &name, const Json &args)
    {
        QString out;
        runToEnd([&]() -> QCoro::Task<> {
            out = co_await voice->runTool(name, QString::fromStdString(args.dump()));
        }());
        return Json::parse(out.toStdString());
    }
};

} // namespace

// The notes' voice assistant: its zone text, language, four tools and a stop that silences.
class TstNotesVoice : public QObject
{
    Q_OBJECT

    QByteArray m_tz;

private slots:
    // The zone is set again because the calendar tests restore the old one when they end.
    void initTestCase()
    {
        m_tz = qgetenv("TZ");
        qputenv("TZ", "UTC-3");
        tzset();
    }
    void cleanupTestCase()
    {
        if (m_tz.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_tz);
        tzset();
    }

    void zoneAndLanguage()
    {
        const QDate day(2026, 1, 5);
        const QTime at(12, 0);
        // 19800 seconds are five and a half hours, and the half is cut off. Zero takes a plus
        // sign.
        QCOMPARE(voice_time::zoneText(QDateTime(day, at, Qt::OffsetFromUTC, 19800)), u"UTC+5"_s);
        QCOMPARE(voice_time::zoneText(QDateTime(day, at, Qt::OffsetFromUTC, -10800)), u"UTC-3"_s);
        QCOMPARE(voice_time::zoneText(QDateTime(day, at, Qt::OffsetFromUTC, 0)), u"UTC+0"_s);
        // The language passed in does not change the prompt, which still asks for English; it
        // shows up in the transcription settings checked below.
        const QString prompt = RealtimeNotesVoiceAssistant::instructions(
            u"de"_s, QDateTime(day, at, Qt::OffsetFromUTC, 19800), u"IST"_s);
        QVERIFY(prompt.startsWith(u"ALWAYS reply ONLY in English"_s));
        QVERIFY(prompt.contains(u"Timezone: IST (UTC+5). Current date: 2026-01-05T12:00:00.000. Start with:"_s));

        Notes n;
        QCOMPARE(runToEnd(n.voice->openSession()), QString());
        const Json session = n.sockets.last()->sent[0]["session"];
        QCOMPARE(text(session["input_audio_transcription"]["language"]), u"de"_s);
        QVERIFY(!session.contains("create_response"));
        QCOMPARE(session["tools"].size(), size_t(4));
        QVERIFY(text(session["instructions"]).startsWith(u"ALWAYS reply ONLY in English"_s));
    }

    void tools()
    {
        Notes n;
        // Without a title the note is stored with an empty one. It goes through createNote, so the
        // event below is the first entry in requests.
        QCOMPARE(QString::fromStdString(n.tool(u"create_note"_s, Json{{"content", "milk"}}).dump()),
                 uR"({"ok":true})"_s);
        QCOMPARE(n.notes, QStringList{u"|milk"_s});

        // Unlike the calendar's tool, a CALL here asks for no room and sends no displayTime. A
        // valid endAt is left out as well, like the unreadable reminder.
        n.tool(u"create_event"_s, Json{{"title", "Call mum"},
                                       {"type", "CALL"},
                                       {"startAt", "2026-01-05T18:00:00"},
                                       {"endAt", "2026-01-05T19:00:00"},
                                       {"reminderAt", "soon"}});
        QCOMPARE(n.requests.size(), 1);
        QCOMPARE(n.requests[0].path, u"/calendar"_s);
        QCOMPARE(QString::fromStdString(n.requests[0].body.dump()),
                 uR"({"title":"Call mum","description":null,"type":"CALL","startAt":"2026-01-05T15:00:00.000Z","createdBy":"ASSISTANT"})"_s);

        const Json events = n.tool(u"get_events"_s, Json::object());
        // The range starts at the present moment, 10:00Z, and not at local midnight as it does for
        // the calendar.
        QCOMPARE(QString::fromStdString(n.requests.last().body.dump()),
                 uR"({"from":"2026-01-05T10:00:00.000Z","to":"2026-02-04T10:00:00.000Z"})"_s);
        QCOMPARE(QString::fromStdString(events.dump()), uR"([{"id":"e1","startAt":"2026-01-05T18:00:00"}])"_s);

        QCOMPARE(QString::fromStdString(n.tool(u"read_mind"_s, Json::object()).dump()),
                 uR"({"error":"unknown function"})"_s);
    }

    // An answer plays from "notes_ai.wav"; a stop silences it at once and the file goes.
    void stopSilences()
    {
        Notes n;
        QCOMPARE(runToEnd(n.voice->openSession()), QString());
        FakeRealtimeConnection *ws = n.sockets.last();
        QByteArray pcm(48000, '\x01');
        // The frame can be put together by hand because base64 contains no character that JSON
        // would have to escape.
        ws->frame(QByteArray(R"({"type":"response.audio.delta","delta":")") + pcm.toBase64() + "\"}");
        ws->frame(QByteArray(R"({"type":"response.audio.done"})"));
        QVERIFY(n.voice->speaking());
        // The player is checked for null first, since it exists only once something has been
        // played.
        QVERIFY(n.devices.player && n.devices.player->isPlaying());
        QVERIFY(QFile::exists(n.voice->answerFilePath()));
        n.voice->stopVoice();
        QVERIFY(!n.devices.player->isPlaying());
        QVERIFY(!n.voice->speaking() && !n.voice->active());
        QVERIFY(!QFile::exists(n.voice->answerFilePath()));
        // One whole session, from opening to stop, asks for exactly one refresh.
        QCOMPARE(n.refreshes, 1);
    }
};

// The .moc include has to follow the classes: they use Q_OBJECT inside a .cpp, and the generated
// code needs their full definitions.
ORVEL_TEST(TstCalendarVoice)
ORVEL_TEST(TstNotesVoice)
#include "tst_calendar_voice.moc"
