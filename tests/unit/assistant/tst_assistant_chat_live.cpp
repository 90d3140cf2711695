/*
 * Runs the assistant's network clients, repositories and state holders against a local server that
 * the tests script and then question about what it received. One server, one signed-in side and
 * one hand-moved clock are made once for the class and shared by the tests. A test usually sets
 * the server's answers, drives an object through its public calls or events, waits for the state
 * to settle, then compares both that state and the recorded requests. The server is reset before
 * each test, but the clock and the socket connection carry over, so tests may rely on time
 * differences and not on absolute times.
 */
#include "assistant_test_support.h"
#include "core/audio/pcm_audio.h"
#include "core/storage/box_store.h"
#include "features/assistant/data/assistant_chat_api.h"
#include "features/assistant/data/assistant_instructions_repository.h"
#include "features/assistant/presentation/chat/assistant_chat_bloc.h"
#include "features/voice_enrollment/data/voice_enrollment.h"
#include "features/voice_enrollment/presentation/owner_voice_models.h"
#include "support/audio/fake_pcm_audio.h"
#include "support/test_registry.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace orvel;
using namespace orvel::test;

// The assistant's chat, instructions and the owner-voice sample against the stand-in.
class TstAssistantChatLive : public QObject
{
    Q_OBJECT

    std::unique_ptr<StandIn> m_standIn;
    // Time here moves by explicit advance calls, so a timer on this clock does not fire during a
    // plain wait. Nothing sets it back between tests.
    FakeClock m_clock;
    std::unique_ptr<LiveSide> m_side;

    DioClient &dio() { return *m_side->api->dio; }
    // Queues the answers for u1's chat turns, one array element per turn. It must run before the
    // turn is sent.
    void script(const Json &answers)
    {
        control(*m_standIn, 0, QStringLiteral("/assistant/script"),
                Json{{"userId", "u1"}, {"answers", answers}});
    }
    // Gives the bodies of the chat turns recorded since the last reset, in recorded order, so
    // index 0 is the first turn of the running test.
    Json turnBodies() const
    {
        Json out = Json::array();
        for (const Json &r : recorded(*m_standIn, 0, QStringLiteral("/assistant/chat/turn")))
            out.push_back(r["body"]);
        return out;
    }
    // Builds one call as the completions format has it: the arguments travel as JSON text inside a
    // string, not as a nested object, hence the dump.
    static Json call(const char *id, const char *name, const Json &args)
    {
        return Json{{"id", id},
                    {"type", "function"},
                    {"function", {{"name", name}, {"arguments", args.dump()}}}};
    }
    // Wraps calls into a turn answer that asks for tools. The same list stands twice: inside the
    // assistant message, which the client has to send back, and at the top level, where it reads
    // what to run.
    static Json toolCalls(const Json &calls)
    {
        return Json{{"status", "tool_calls"},
                    {"assistantMessage", {{"role", "assistant"}, {"content", nullptr},
                                          {"tool_calls", calls}}},
                    {"toolCalls", calls}};
    }

private slots:
    void initTestCase()
    {
        m_standIn = std::make_unique<StandIn>(1);
        QVERIFY2(m_standIn->start(), qPrintable(m_standIn->error()));
        m_side = std::make_unique<LiveSide>(*m_standIn, QStringLiteral("u1"), m_clock);
        m_side->connectNow();
        // The socket must be up before any test starts, because the end-to-end turn sends its chat
        // message over it.
        QVERIFY(spinUntil([&] { return m_side->remote->isConnected(); }));
    }
    // Clears scripted answers and recorded requests, which is what lets the tests compare request
    // counts with exact numbers and read entry 0 as their own.
    void init() { m_standIn->reset(0); }
    void cleanupTestCase()
    {
        // The signed-in side was built on the server object, so it has to go first.
        m_side.reset();
        m_standIn.reset();
    }

    // The turn body's keys and their order, the catalogue in its completions form, and the
    // service's message sent back unchanged.
    void turnWire()
    {
        AssistantChatApi api(dio());
        const Json tools = Json::array(
            {Json{{"type", "function"},
                  {"function", {{"name", "t"}, {"description", "d"}, {"parameters", Json::object()}}}}});
        // The keys are deliberately out of alphabetical order, z before a and y before b, so any
        // step that sorted or rebuilt the message would change the dump compared below.
        const Json pending{{"role", "assistant"}, {"z", 1}, {"a", {{"y", 2}, {"b", 3}}}};
        // One answer is scripted for two turns. The second turn finds none left and is expected to
        // end as final text.
        script(Json::array({toolCalls(Json::array({call("k1", "t", Json::object())}))}));
        auto first = finish(api.textTurn(QStringLiteral("inst"), tools, QStringLiteral("hi")));
        QVERIFY(first.value);
        QCOMPARE(first.value->status, AssistantTurnStatus::toolCalls);
        QCOMPARE(first.value->toolCalls->size(), 1);
        // The follow-up turn has no user text: it passes nullopt and carries the pending message
        // with the result for k1. The expected body below therefore has no text key at all, rather
        // than an empty or null one.
        auto second = finish(api.textTurn(QStringLiteral("inst"), tools, std::nullopt, pending,
                                          Json::array({Json{{"tool_call_id", "k1"}, {"output", "x"}}})));
        QVERIFY(second.value);
        QCOMPARE(second.value->status, AssistantTurnStatus::finalText);
        QCOMPARE(second.value->toolCalls, std::nullopt);
        const Json bodies = turnBodies();
        QCOMPARE(bodies.size(), size_t(2));
        // Comparing dumps instead of Json values makes the order of the keys count as well as
        // their contents.
        QCOMPARE(bodies[0].dump(),
                 Json({{"text", "hi"}, {"instructions", "inst"}, {"tools", tools}}).dump());
        // The extra braces around the result make toolResults an array holding one object,
        // matching the array passed to the call.
        QCOMPARE(bodies[1].dump(), Json({{"instructions", "inst"},
                                         {"tools", tools},
                                         {"pendingAssistantMessage", pending},
                                         {"toolResults", {{{"tool_call_id", "k1"}, {"output", "x"}}}}})
                                       .dump());
    }

    // A text turn with two tool rounds through the real executor: the tools run in order,
    // the results go back in call order, the message goes out on the socket, and the pushed
    // text and reply (with its action) reach the chat.
    void textTurnEndToEnd()
    {
        FakeMessengerState state;
        // This title is what the confirmation shows for c1, so the question reads Bob although the
        // tool call names just the conversation's id.
        state.titles[QStringLiteral("c1")] = QStringLiteral("Bob");
        AssistantToolServices services;
        // The services are handed over as functions, so the executor asks for each object when it
        // needs it instead of holding a pointer from the start.
        services.dio = [this]() -> DioClient * { return &dio(); };
        services.messengerRemote = [this]() -> MessengerRemoteDataSource * {
            return m_side->remote.get();
        };
        services.messengerRepository = [this]() -> IMessengerRepository * {
            return m_side->repo.get();
        };
        services.messengerState = [&state]() -> MessengerStateAccess * { return &state; };
        // The user agrees to the message when asked.
        QStringList asked;
        AssistantSessionHooks hooks;
        hooks.confirmToolCall = [&asked](ToolConfirmation c) -> QCoro::Task<bool> {
            // value(0) gives an empty entry when the list is empty, so a confirmation without a
            // line or quote shows up as a failed comparison later and not as an index out of
            // range.
            asked << c.lines.value(0).text + u'|' + c.quotes.value(0).text;
            co_return true;
        };
        AssistantToolsExecutor executor(hooks, {}, services, m_clock);
        AssistantChatApi api(dio());
        // The bloc is declared after everything it borrows, the executor, the api and the
        // services, so it is destroyed before them.
        AssistantChatBloc bloc(
            api, [&executor](QString name, Json args, QString answer) {
                return executor.execute(name, args, ToolTurn::User, answer);
            },
            [] { return QStringLiteral("inst"); },
            [this](QString id) -> QCoro::Task<QList<MessageEntity>> {
                const Json page = co_await m_side->remote->getMessages(id);
                QList<MessageEntity> out;
                // Prepending turns the page's order around, so its last message comes first in the
                // list. A page without messages yields an empty list.
                for (const Json &m : page.value("messages", Json::array()))
                    out.prepend(MessageEntity::fromJson(m));
                co_return out;
            },
            m_side->remote.get());
        bloc.add(AssistantChatStarted{});
        QTRY_COMPARE(bloc.state().status, AssistantChatStatus::ready);
        QCOMPARE(bloc.state().conversationId, std::optional<QString>(u"assistant-u1"_qs));

        const Json action{{"type", "message_sent"}, {"entityId", "m-x"}, {"title", "To Bob"},
                          {"conversationId", "c1"}};
        // Three answers make three turns: one call, then two calls, then the final text. The
        // second round pairs a real tool with an unknown one, to show that a call that cannot run
        // still gets a result under its own id.
        script(Json::array(
            {toolCalls(Json::array({call("r1", "get_conversations", Json::object())})),
             toolCalls(Json::array({call("r2a", "send_message", {{"conversationId", "c1"}, {"content", "Hello Bob"}}),
                                    call("r2b", "no_such_tool", Json::object())})),
             Json{{"status", "done"}, {"text", "Sent it."}, {"action", action}}}));
        bloc.add(AssistantChatTextSent{QStringLiteral("Tell Bob hello")});
        // Sending may wait on timers of the fake clock, so the loop jumps to the next one while it
        // spins. Only timers due within 750 ms are fired: one at 300 is reached by advancing 300,
        // while one at 5000 is left alone so that longer timeouts do not go off. A negative value
        // is skipped.
        QVERIFY(spinUntil([&] {
            const qint64 next = m_clock.msToNextTimer();
            if (next >= 0 && next <= 750)
                m_clock.advance(next);
            // Error also ends the wait, so a failed turn is reported at once by the comparisons
            // below, with its state, instead of using up the whole timeout.
            return bloc.state().status == AssistantChatStatus::ready
                || bloc.state().status == AssistantChatStatus::error;
        }));
        QCOMPARE(bloc.state().status, AssistantChatStatus::ready);
        QCOMPARE(bloc.state().error, std::nullopt);

        const Json bodies = turnBodies();
        // The count is checked before the indexing below, because operator[] on a const Json does
        // not check its bounds.
        QCOMPARE(bodies.size(), size_t(3));
        // The second turn carries the result of r1 alone. Results belong to the round just run.
        QCOMPARE(bodies[1]["toolResults"].size(), size_t(1));
        QCOMPARE_JSON(bodies[1]["toolResults"][0]["tool_call_id"], Json("r1"));
        QVERIFY(bodies[1]["toolResults"][0]["output"].get<std::string>().find("c1") != std::string::npos);
        QCOMPARE_JSON(bodies[2]["toolResults"][0]["tool_call_id"], Json("r2a"));
        QCOMPARE_JSON(bodies[2]["toolResults"][1]["tool_call_id"], Json("r2b"));
        QVERIFY(bodies[2]["toolResults"][0]["output"].get<std::string>().find("sent") != std::string::npos);
        // Exactly one question was asked: listing conversations and the unknown tool went through
        // without a confirmation.
        QCOMPARE(asked, QStringList{u"Bob|Hello Bob"_qs});

        bool sent = false;
        // The text is searched in the whole dumped event, so the check does not depend on where
        // the payload keeps it.
        for (const Json &e : m_standIn->call(0, "GET", QStringLiteral("/__control/socket-events")).body)
            sent = sent || (e["event"] == "message" && e.dump().find("Hello Bob") != std::string::npos);
        QVERIFY(sent);

        // A ready status does not promise that the rows are there. They arrive by push, so the
        // size is waited for before the list is indexed.
        QTRY_COMPARE_WITH_TIMEOUT(bloc.state().messages.size(), 2, 10000);
        const MessageEntity &mine = bloc.state().messages[0];
        const MessageEntity &reply = bloc.state().messages[1];
        QCOMPARE(mine.content, u"Tell Bob hello");
        QCOMPARE(reply.content, u"Sent it.");
        QCOMPARE(AssistantAction::fromMetadata(reply.metadata->json()),
                 (std::optional<AssistantAction>(AssistantAction{
                     AssistantActionType::messageSent, u"m-x"_qs, u"To Bob"_qs, u"c1"_qs})));
    }

    // The repository destroyed while its fetch is open (as by a registry reset): the answer or
    // the abort that follows wrote the freed repository's memory and box, or answered its
    // waiter from the box through it.
    void instructionsEndingAfterTheRepository_data()
    {
        QTest::addColumn<bool>("aborted");
        QTest::newRow("answered") << false;
        QTest::newRow("aborted") << true;
    }
    void instructionsEndingAfterTheRepository()
    {
        QFETCH(bool, aborted);
        TokenVault vault;
        const auto tokens = session(*m_standIn, 0, QStringLiteral("u1"));
        vault.service.saveTokens(tokens.first, tokens.second);
        // This test gets its own connection stack because the aborted case closes the raw client,
        // which would break the shared one for the tests that follow.
        ApiStack api({candidate(*m_standIn, 0)}, vault.service);
        Box &box = vault.boxes.box(QStringLiteral("assistant_instructions"));
        // The box holds a text that differs from the server's, so the outcomes can be told apart:
        // Fresh would mean the late answer was written, Kept that the box was left alone.
        box.put(QStringLiteral("body_en"), Json("Kept"));
        auto repo = std::make_unique<AssistantInstructionsRepository>(*api.dio, box, m_clock);
        const QString path = QStringLiteral("/assistant/instructions");
        control(*m_standIn, 0, path, Json{{"locale", "en"}, {"body", "Fresh"}});
        // A hung request ends only when the client is closed below. A delayed one is answered by
        // itself, late enough for the repository to be destroyed first.
        if (aborted)
            m_standIn->hang(0, 1, path);
        else
            m_standIn->delay(0, 1500, 1, path);
        const auto waiter = start(repo->get(QStringLiteral("en")));
        // The request must have reached the server before the repository goes, otherwise there
        // would be no open fetch to outlive it.
        QTRY_COMPARE(recorded(*m_standIn, 0, path).size(), size_t(1));
        QVERIFY(!waiter->done);
        repo.reset();
        if (aborted)
            api.dio->rawClient().close();
        QVERIFY(waiter->wait());
        // The outer optional says that the task finished, the inner one that it has no text:
        // neither Fresh nor the box's Kept is handed out once the repository is gone.
        QVERIFY(waiter->value && !*waiter->value);
        QVERIFY(box.get(QStringLiteral("body_en")) == Json("Kept"));
    }

    // Instructions: fresh for 15 minutes, one request for two callers, an empty body or a
    // failure answered from the box, which never fills memory.
    void instructions()
    {
        TempDataDir dir;
        BoxStore boxes(dir.path());
        Box &box = boxes.box(QStringLiteral("assistant_instructions"));
        AssistantInstructionsRepository repo(dio(), box, m_clock);
        const auto requests = [&] {
            return int(recorded(*m_standIn, 0, QStringLiteral("/assistant/instructions")).size());
        };
        // Flattens two levels of optional: a task that ended without a value and one that answered
        // with no text both read as nullopt.
        const auto get = [&](const char *locale) {
            return finish(repo.get(QString::fromLatin1(locale))).value.value_or(std::nullopt);
        };
        control(*m_standIn, 0, QStringLiteral("/assistant/instructions"),
                Json{{"locale", "en"}, {"body", "Server says {{name}}"}});
        // Both calls start before either is awaited, so the second finds the first one's request
        // still open and shares it.
        auto a = start(repo.get(QStringLiteral("en")));
        auto b = start(repo.get(QStringLiteral("en")));
        QVERIFY(a->wait() && b->wait());
        QCOMPARE(*a->value, std::optional<QString>(u"Server says {{name}}"_qs));
        QCOMPARE(*b->value, *a->value);
        QCOMPARE(requests(), 1);
        QCOMPARE_JSON(recorded(*m_standIn, 0, QStringLiteral("/assistant/instructions"))[0]["rawQuery"],
                 Json("locale=en"));
        // 15 * 60 * 1000 - 1000 is 899000 ms, one second short of the limit, so memory still
        // answers. The next 1000 ms reach exactly 900000, where the text already counts as stale
        // and a second request goes out.
        m_clock.advance(15 * 60 * 1000 - 1000);
        QCOMPARE(get("en"), std::optional<QString>(u"Server says {{name}}"_qs));
        QCOMPARE(requests(), 1);
        m_clock.advance(1000);
        control(*m_standIn, 0, QStringLiteral("/assistant/instructions"),
                Json{{"locale", "en"}, {"body", ""}});
        QCOMPARE(get("en"), std::optional<QString>(u"Server says {{name}}"_qs)); // from the box
        QCOMPARE(requests(), 2);
        // No time has passed since the last call, yet a request is made again: had the box's text
        // been put in memory, the count would have stayed at 2.
        QCOMPARE(get("en"), std::optional<QString>(u"Server says {{name}}"_qs));
        QCOMPARE(requests(), 3); // the box never fills memory
        control(*m_standIn, 0, QStringLiteral("/fail"),
                Json{{"path", "/assistant/instructions"}, {"status", 400}});
        QCOMPARE(get("en"), std::optional<QString>(u"Server says {{name}}"_qs));
        // German was never fetched, so neither memory nor the box has anything to fall back on.
        QCOMPARE(get("de"), std::nullopt);
    }

    // The state holder over the real voice gate client: the status answers, a refused
    // enrolment, deletion.
    void enrollmentStates_data()
    {
        QTest::addColumn<Json>("status");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("enrolled") << Json{{"enrolled", true}, {"speakerId", "s1"}}
                                  << int(OwnerVoiceView::Enrolled) << QString();
        // An explicit false wins over a speaker id and a time that would suggest a stored voice.
        QTest::newRow("not enrolled whatever else")
            << Json{{"enrolled", false}, {"speakerId", "s1"}, {"enrolledAt", "2026-01-01T00:00:00Z"}}
            << int(OwnerVoiceView::NotEnrolled) << QString();
        // A missing flag is a failure and not a "no", so a malformed answer cannot pass for a user
        // without a sample.
        QTest::newRow("missing enrolled") << Json{{"speakerId", "s1"}} << int(OwnerVoiceView::Failed)
                                          << u"OwnerVoiceStatus.enrolled: expected a boolean"_qs;
        QTest::newRow("bad enrolledAt")
            << Json{{"enrolled", true}, {"enrolledAt", "yesterday"}} << int(OwnerVoiceView::Failed)
            << u"OwnerVoiceStatus.enrolledAt: expected an ISO-8601 time"_qs;
    }
    void enrollmentStates()
    {
        QFETCH(Json, status);
        QFETCH(int, kind);
        QFETCH(QString, message);
        VoiceEnrollmentRemote remote(dio());
        VoiceEnrollmentRepositoryImpl repo(remote);
        VoiceEnrollmentBloc bloc(repo);
        control(*m_standIn, 0, QStringLiteral("/answer"),
                Json{{"method", "GET"}, {"path", "/voice-gate/owner-status"}, {"body", status}});
        QSignalSpy changes(&bloc, &VoiceEnrollmentBloc::stateChanged);
        bloc.add(enrollment::Check{});
        // Loading is set within add itself, before the event loop runs. The wait below relies on
        // that, or it would end on the initial state.
        QCOMPARE(ownerVoiceKind(bloc), int(OwnerVoiceView::Loading));
        QTRY_VERIFY(ownerVoiceKind(bloc) != int(OwnerVoiceView::Loading));
        QCOMPARE(ownerVoiceKind(bloc), kind);
        // get_if gives null for every other state, which then compares as the empty message of the
        // rows that expect no failure.
        const auto *failed = std::get_if<enrollment::Failed>(&bloc.state());
        QCOMPARE(failed ? failed->message : QString(), message);
    }

    // Recording: the counter, the upload at the 21st second as "audio"/"enroll.wav" with a
    // 16 kHz header, the sample gone afterwards; a refused enrolment fails; deleting the sample.
    void recordAndEnroll()
    {
        QTemporaryDir temp;
        VoiceEnrollmentRemote remote(dio());
        VoiceEnrollmentRepositoryImpl repo(remote);
        VoiceEnrollmentBloc bloc(repo);
        // The sheet owns the capture. This guarded pointer turns null when the capture is
        // destroyed, which is how the test sees the microphone being let go.
        QPointer<FakePcmCapture> capture;
        OwnerEnrollmentSheetModel sheet({&bloc,
                                         [&capture]() -> std::unique_ptr<PcmCapture> {
                                             auto c = std::make_unique<FakePcmCapture>();
                                             capture = c.get();
                                             return c;
                                         },
                                         &m_clock, temp.path()});
        QSignalSpy closed(&sheet, &OwnerEnrollmentSheetModel::closeRequested);
        sheet.startRecording();
        QVERIFY(capture);
        QCOMPARE(capture->format, (PcmFormat{16000, 1}));
        QCOMPARE(ownerVoiceKind(bloc), int(OwnerVoiceView::Recording));
        QCOMPARE(sheet.counterText(), u"0 / 20 сек");
        // 16000 samples a second at 2 bytes each are 32000 bytes, so a tenth of a second is 3200.
        const QByteArray tenth(3200, '\x01'); // 100 ms of 16 kHz mono
        // Ten chunks per second for 20 seconds give 200 chunks, or 640000 bytes of samples. The
        // audio is pushed before the clock moves, so each second's sound is in before its tick.
        for (int second = 1; second <= 20; ++second) {
            for (int i = 0; i < 10; ++i)
                capture->push(tenth);
            m_clock.advance(1000);
            QCOMPARE(sheet.elapsedSeconds(), second);
        }
        QCOMPARE(sheet.counterText(), u"20 / 20 сек");
        QCOMPARE(ownerVoiceKind(bloc), int(OwnerVoiceView::Recording));
        // The counter is already full at 20, but recording goes on until this further tick, which
        // stops the capture and submits.
        m_clock.advance(1000);
        QCOMPARE(ownerVoiceKind(bloc), int(OwnerVoiceView::Submitting));
        QVERIFY(!capture);
        QTRY_VERIFY(!recorded(*m_standIn, 0, QStringLiteral("/voice-gate/enroll")).empty());
        QTRY_COMPARE(closed.count(), 1);
        // The signal's argument is true when the sheet closes after a successful enrolment.
        QCOMPARE(closed[0][0].toBool(), true);
        const Json part = recorded(*m_standIn, 0, QStringLiteral("/voice-gate/enroll"))[0]["body"]["files"][0];
        QCOMPARE_JSON(part["name"], Json("audio"));
        QCOMPARE_JSON(part["filename"], Json("enroll.wav"));
        // A 44-byte WAV header plus 200 * 3200 bytes of samples makes 640044, so no chunk was lost
        // or added.
        QCOMPARE_JSON(part["size"], Json(44 + 200 * 3200));
        // The server records the start of the file as hex text, so it is decoded before the bytes
        // are compared.
        const QByteArray header = QByteArray::fromHex(QByteArray::fromStdString(part["header"]));
        QCOMPARE(header, makeWav(QByteArray(200 * 3200, '\x01'), 16000).left(44));
        // In a WAV header the sample rate stands at byte 24 and the bytes per second at byte 28,
        // both little-endian: 16000, and 16000 * 2 = 32000 for 16-bit mono.
        QCOMPARE(qFromLittleEndian<quint32>(header.constData() + 24), 16000u);
        QCOMPARE(qFromLittleEndian<quint32>(header.constData() + 28), 32000u);
        QTRY_COMPARE(QDir(temp.path()).entryList(QDir::Files), QStringList());
        QCOMPARE(std::get<enrollment::Enrolled>(bloc.state()).speakerId, std::optional<QString>(u"spk-u1"_qs));

        // A refused sample is a failure, and its file is gone too.
        control(*m_standIn, 0, QStringLiteral("/voice-gate"), Json{{"rejectEnroll", true}});
        // A second sheet on the same bloc, which is still in the Enrolled state, so a new
        // recording must also be able to start from there.
        OwnerEnrollmentSheetModel again({&bloc,
                                         [&capture]() -> std::unique_ptr<PcmCapture> {
                                             auto c = std::make_unique<FakePcmCapture>();
                                             capture = c.get();
                                             return c;
                                         },
                                         &m_clock, temp.path()});
        again.startRecording();
        // Counting from 0 to 20 inclusive gives 21 ticks, the number that triggers the upload. No
        // audio is pushed, as the refusal does not depend on it.
        for (int second = 0; second <= 20; ++second)
            m_clock.advance(1000);
        QTRY_COMPARE(ownerVoiceKind(bloc), int(OwnerVoiceView::Failed));
        QCOMPARE(again.failureText(), u"Ошибка: enroll_rejected");
        QTRY_COMPARE(QDir(temp.path()).entryList(QDir::Files), QStringList());

        // The server is told that a voice is stored, and the bloc has to leave its Failed state
        // through a new check before the deletion.
        control(*m_standIn, 0, QStringLiteral("/voice-gate"), Json{{"userId", "u1"}, {"enrolled", true}});
        bloc.add(enrollment::Check{});
        QTRY_COMPARE(ownerVoiceKind(bloc), int(OwnerVoiceView::Enrolled));
        bloc.add(enrollment::Delete{});
        QCOMPARE(ownerVoiceKind(bloc), int(OwnerVoiceView::Loading));
        QTRY_COMPARE(ownerVoiceKind(bloc), int(OwnerVoiceView::NotEnrolled));
        QCOMPARE_JSON(recorded(*m_standIn, 0, QStringLiteral("/voice-gate/owner"))[0]["method"], Json("DELETE"));
    }

    // A microphone that cannot start reads as a refused one; closing mid-recording leaves no
    // file and sends nothing.
    void recordingCancelled()
    {
        QTemporaryDir temp;
        VoiceEnrollmentRemote remote(dio());
        VoiceEnrollmentRepositoryImpl repo(remote);
        VoiceEnrollmentBloc bloc(repo);
        OwnerEnrollmentSheetModel broken({&bloc,
                                          []() -> std::unique_ptr<PcmCapture> {
                                              auto c = std::make_unique<FakePcmCapture>();
                                              // Makes the start fail with a reason of its own. The
                                              // user sees the fixed permission text instead of
                                              // this word.
                                              c->failStart = QStringLiteral("busy");
                                              return c;
                                          },
                                          &m_clock, temp.path()});
        QSignalSpy snacks(&broken, &OwnerEnrollmentSheetModel::snack);
        broken.startRecording();
        QCOMPARE(snacks.count(), 1);
        QCOMPARE(snacks[0][0].toString(), u"Микрофон не разрешён");
        // A failed start leaves the bloc in Idle, so the user can try again.
        QCOMPARE(ownerVoiceKind(bloc), int(OwnerVoiceView::Idle));

        OwnerEnrollmentSheetModel sheet({&bloc,
                                         [] { return std::make_unique<FakePcmCapture>(); },
                                         &m_clock, temp.path()});
        sheet.startRecording();
        m_clock.advance(5000);
        sheet.cancel();
        // 5 + 30 seconds is well past the 21st, so a tick timer that outlived the cancel would
        // have submitted by now.
        m_clock.advance(30000);
        // The network runs in real time and not on the fake clock, so a stray upload needs this
        // pause to reach the server before its absence is checked.
        QTest::qWait(50);
        QVERIFY(recorded(*m_standIn, 0, QStringLiteral("/voice-gate/enroll")).empty());
        QCOMPARE(QDir(temp.path()).entryList(QDir::Files), QStringList());
    }

    // The settings row's texts by state and language (the sheet is Russian in both).
    void tileTexts()
    {
        QTemporaryDir temp;
        VoiceEnrollmentRemote remote(dio());
        VoiceEnrollmentRepositoryImpl repo(remote);
        for (const char *lang : {"ru", "en"}) {
            const bool ru = qstrcmp(lang, "ru") == 0;
            // Set on each pass, because the pass before ends with the voice deleted.
            control(*m_standIn, 0, QStringLiteral("/voice-gate"), Json{{"userId", "u1"}, {"enrolled", true}});
            // The tile makes its own bloc through the factory and starts checking by itself, which
            // is why its subtitle reads as checking before any event is sent.
            OwnerVoiceTileModel tile({[&repo] { return std::make_unique<VoiceEnrollmentBloc>(repo); },
                                      [lang] { return QString::fromLatin1(lang); },
                                      {}, &m_clock, temp.path()});
            QCOMPARE(tile.subtitle(), ru ? u"Проверка…"_qs : u"Checking…"_qs);
            QTRY_VERIFY(tile.enrolled());
            QCOMPARE(tile.title(), ru ? u"Голос владельца"_qs : u"Owner voice"_qs);
            QCOMPARE(tile.subtitle(), ru ? u"Записан — ассистент реагирует только на ваш голос"_qs
                                         : u"Enrolled — the assistant reacts to your voice only"_qs);
            QSignalSpy ask(&tile, &OwnerVoiceTileModel::askDelete);
            tile.tap();
            QCOMPARE(ask.count(), 1);
            // The tap on an enrolled row just asks. The deletion starts with this confirmation.
            tile.confirmDelete();
            QTRY_COMPARE(tile.kind(), int(OwnerVoiceView::NotEnrolled));
            QCOMPARE(tile.subtitle(), ru ? u"Не записан — ассистент отвечает любому голосу"_qs
                                         : u"Not enrolled — the assistant answers any voice"_qs);
            QSignalSpy open(&tile, &OwnerVoiceTileModel::openSheet);
            // The same tap now opens the recording sheet, since what it does depends on the state
            // the row is in.
            tile.tap();
            QCOMPARE(open.count(), 1);
            QVERIFY(tile.sheet());
            QCOMPARE(tile.sheet()->title(), u"Запиши свой голос");
            // Set while the sheet is open, so that it hits the status check made on closing and
            // not the earlier one.
            control(*m_standIn, 0, QStringLiteral("/fail"),
                    Json{{"path", "/voice-gate/owner-status"}, {"status", 400}});
            // Closing the sheet checks the status again, whatever happened inside it. Here that
            // check fails and the row has to say so.
            tile.sheetClosed();
            QTRY_COMPARE(tile.kind(), int(OwnerVoiceView::Failed));
            QCOMPARE(tile.subtitle(), ru ? u"Ошибка проверки статуса"_qs : u"Status check failed"_qs);
        }
    }
};

ORVEL_TEST(TstAssistantChatLive)

#include "tst_assistant_chat_live.moc"
