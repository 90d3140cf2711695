/*
 * Tests filling a profile section by voice at three levels: the settings message built for the
 * assistant, the merge of its tool calls into the editor, and a full session over a real socket to
 * a scripted server. The harness builds an editor with fake audio, clock and storage, and leaves
 * the connection to each test. A session starts asynchronously; after that, microphone data flows
 * out, while replies and tool calls flow in, and each tool call changes the editor, is stored by a
 * PUT, and is answered with the stored JSON or an error. Log lines are captured during the full
 * session to check them for the access token.
 */
#include "core/realtime_voice/realtime_voice_client.h"
#include "features/profile_sections/presentation/edit_section_screen_state.h"
#include "features/profile_sections/presentation/profile_sections_bloc.h"
#include "l10n/localization.h"
#include "profile_sections_fakes.h"
#include "support/audio/fake_pcm_audio.h"
#include "support/fake_clock.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"
#include "unit/assistant/voice_session_fakes.h"

#include "core/api/api_exception.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace orvel;
using namespace orvel::test;

namespace {

// Kept at file level because a Qt message handler is a plain function and can't capture state.
QStringList g_logLines;
QtMessageHandler g_previousHandler = nullptr;

// Records each message, then hands it on to the earlier handler so that the test's normal output
// isn't lost.
void captureLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_logLines << message;
    // Null until the handler returned by the installation has been stored, so a message arriving
    // in between is recorded but not passed on.
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

} // namespace

// Voice filling of a section: the settings it sends, the tool merge into the editor, and a
// whole session against the stand-in's scripted proxy.
class TstSectionVoice : public QObject
{
    Q_OBJECT

    // An editor over a fake holder whose voice session uses the given connection maker.
    struct Harness
    {
        // Clock, repository, audio, temporary folder and bloc are declared ahead of the editor
        // that uses them, so on destruction the editor goes first and never holds a dangling
        // pointer to them.
        FakeClock clock;
        FakeSectionsRepository repo;
        FakeVoiceAudioDevices audio{clock};
        QTemporaryDir temp;
        std::unique_ptr<ProfileSectionsBloc> bloc;
        std::unique_ptr<EditSectionScreenState> editor;
        // Each attempted store with its path and body, including those that then fail.
        QList<Json> puts;
        // When not empty, each store throws a 500 error with this text.
        QString failPut;

        // The maker decides what the session talks to, a fake or the real socket client. An empty
        // token stands for a signed-out user, and empty items and text stand for a section that
        // hasn't been stored yet.
        Harness(std::function<std::unique_ptr<RealtimeVoiceConnection>()> makeConnection, QUrl base,
                QString token, QStringList items = {}, QString text = {})
        {
            repo.clock = &clock;
            bloc = std::make_unique<ProfileSectionsBloc>(repo);
            EditSectionScreenState::Deps d;
            d.type = SectionType::skills;
            // With neither tags nor text, the section is left unset, so the editor starts as it
            // does for a new section.
            if (!items.isEmpty() || !text.isEmpty()) {
                ProfileSectionEntity s;
                s.type = SectionType::skills;
                // An empty text becomes no description at all rather than an empty string, which
                // keeps the two cases apart in the stored content.
                s.content =
                    SectionContent(items, text.isEmpty() ? std::nullopt : std::optional(text));
                s.visibility = SectionVisibility::public_;
                d.section = s;
            }
            d.bloc = bloc.get();
            d.clock = &clock;
            // Handed over as a function returning an optional, so "no token" is a distinct answer
            // rather than an empty string that could end up in the address.
            d.voice.accessToken = [token]() -> std::optional<QString> {
                return token.isEmpty() ? std::nullopt : std::optional(token);
            };
            d.voice.proxyBase = base;
            d.voice.makeConnection = std::move(makeConnection);
            d.voice.audioDevices = &audio;
            d.voice.tempDir = temp.path();
            d.voice.languageCode = [] { return QStringLiteral("en"); };
            // A coroutine's by-value parameters live in its own frame, which is why path and body
            // aren't references. The captured pointer ties the lambda to this harness, which must
            // stay at its address while the editor exists.
            d.voice.put = [this](QString path, Json body) -> QCoro::Task<Json> {
                puts << Json{{"path", toStd(path)}, {"body", body}};
                if (!failPut.isEmpty())
                    throw ApiException(500, failPut);
                // Answers as a server would, with the stored body plus an id; the tool tests
                // rebuild this same JSON to compare it with what the assistant receives.
                Json answer = body;
                answer["id"] = "s1";
                co_return answer;
            };
            editor = std::make_unique<EditSectionScreenState>(std::move(d));
        }
    };

private slots:
    // Notice texts are compared in English further down, so the locale is fixed before any test
    // runs.
    void initTestCase() { Localization::instance().setLocaleName(QStringLiteral("en")); }

    void settingsCarryTheSectionInTheUsersLanguage()
    {
        // German has no text of its own here: it gets the English instructions, which ask the
        // assistant to speak the user's language. A description of two spaces counts as empty, and
        // an empty tag list is written as [].
        const Json en =
            sectionVoiceSessionSettings(SectionType::coreValues, QStringLiteral("Values"), {},
                                        QStringLiteral("  "), QStringLiteral("de"));
        QCOMPARE(toQString(en["type"].get<std::string>()), u"session.update");
        const Json &s = en["session"];
        QCOMPARE(toQString(s["instructions"].get<std::string>()),
                 QStringLiteral(
                     "You are a Orvel ID voice assistant helping fill the \"Values\" section of "
                     "the user's profile. Speak in the same language as the user. Be concise. "
                     "Current section content: tags: [], description: \"empty\". Start the "
                     "conversation — greet and ask about this section's content, offer help. "
                     "Ask clarifying questions to better understand and fill this section. When "
                     "you learn something new — immediately call upsert_section to save. Merge "
                     "new tags with existing ones, don't replace."));
        const Json tool = s["tools"][0];
        QCOMPARE(s["tools"].size(), size_t(1));
        // The type appears under its wire name, VALUES, while the title is the localized one
        // passed in.
        QCOMPARE(toQString(tool["description"].get<std::string>()),
                 QStringLiteral("Save/update the current section \"Values\" (type: VALUES). Merge new "
                                "items with existing, don't replace."));
        // Compared as serialized text, so the order of the keys counts too. Neither property is
        // marked as required, so a call may carry tags, a description or both.
        QCOMPARE(dumpJson(tool["parameters"]),
                 uR"({"type":"object","properties":{"items":{"type":"array","items":{"type":"string"}},"freeText":{"type":"string"}}})");
        QCOMPARE(toQString(tool["name"].get<std::string>()), u"upsert_section");
        QCOMPARE(toQString(tool["type"].get<std::string>()), u"function");
        // The server detects the end of speech itself, here after 500 ms of silence, and with
        // create_response it starts the reply without being asked.
        QCOMPARE(
            dumpJson(s["turn_detection"]),
            uR"({"type":"server_vad","threshold":0.5,"prefix_padding_ms":300,"silence_duration_ms":500,"create_response":true})");
        QCOMPARE(dumpJson(s["input_audio_transcription"]), u"{\"model\":\"whisper-1\"}");
        QCOMPARE(toQString(s["voice"].get<std::string>()), u"alloy");
        QCOMPARE(toQString(s["tool_choice"].get<std::string>()), u"auto");

        // Russian has its own text, which fixes the spoken language instead of following the user.
        // The tags are joined as [a, b], and a null description reads as empty, like the blank one
        // above.
        const Json ru = sectionVoiceSessionSettings(SectionType::skills, QStringLiteral("Навыки"),
                                                    {"a", "b"}, QString(), QStringLiteral("ru"));
        QCOMPARE(toQString(ru["session"]["instructions"].get<std::string>()),
                 QStringLiteral(
                     "Ты — голосовой ассистент Orvel ID, помогающий заполнить раздел \"Навыки\" в "
                     "профиле пользователя. Говори только на русском языке. Будь кратким. "
                     "Текущее содержимое раздела: теги: [a, b], описание: \"пусто\". Начни "
                     "разговор первым — поприветствуй и спроси о содержимом этого раздела, "
                     "предложи помощь. Задавай пользователю уточняющие вопросы, чтобы лучше "
                     "понять и заполнить этот раздел. Когда узнаешь что-то новое — сразу "
                     "вызывай upsert_section чтобы сохранить. Объединяй новые теги с "
                     "существующими, не заменяй."));
    }

    // Each row gives the editor's content before the call, the call itself, and the content and
    // answer expected after it. An empty output means success, and the expected answer is then
    // built from the recorded PUT.
    void toolCallsMergeIntoTheEditor_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QStringList>("itemsAfter");
        QTest::addColumn<QString>("textAfter");
        QTest::addColumn<QString>("output"); // "" : the stored section's JSON
        // Takes plain C strings and converts them from UTF-8, so the rows stay short and the
        // column types still match exactly, as QFETCH requires.
        const auto row = [](const char *tag, const QStringList &items, const char *text,
                            const char *name, const char *args, const QStringList &after,
                            const char *textAfter, const char *output) {
            QTest::newRow(tag) << items << QString::fromUtf8(text) << QString::fromUtf8(name)
                               << QString::fromUtf8(args) << after << QString::fromUtf8(textAfter)
                               << QString::fromUtf8(output);
        };
        // The "a" that is already there isn't added twice: [a] merged with [a, b] gives [a, b].
        row("new items appended in order", QStringList{"a"}, "", "upsert_section",
            R"({"items":["a","b"]})", QStringList{"a", "b"}, "", "");
        row("text into an empty description", QStringList{"a"}, "", "upsert_section",
            R"({"freeText":"likes tea"})", QStringList{"a"}, "likes tea", "");
        // "tea" already occurs within the description, so nothing is appended. The section is
        // still stored and its JSON returned.
        row("contained text unchanged", QStringList{"a"}, "I like tea a lot", "upsert_section",
            R"({"freeText":"tea"})", QStringList{"a"}, "I like tea a lot", "");
        // The old text is trimmed before joining: " old " and "new" become "old", a line break,
        // then "new".
        row("other text appended on a new line", QStringList{"a"}, " old ", "upsert_section",
            R"({"freeText":"new"})", QStringList{"a"}, "old\nnew", "");
        // Starts from a section not stored yet. Markup and SQL-like text must come through
        // character for character, neither interpreted nor escaped.
        row("tags stay plain text", QStringList{}, "", "upsert_section",
            R"({"items":["<b>x</b>","%s; DROP"]})", QStringList{"<b>x</b>", "%s; DROP"}, "", "");
        // A name other than upsert_section changes nothing and is answered with an error, so the
        // assistant isn't left waiting for a result.
        row("unknown tool", QStringList{"a"}, "", "x", R"({})", QStringList{"a"}, "",
            R"({"error":"unknown function x"})");
        // Valid JSON but an array, so it parses and is then turned down for its type, leaving the
        // content as it was.
        row("arguments not an object", QStringList{"a"}, "", "upsert_section", R"([1])",
            QStringList{"a"}, "", R"({"error":"arguments are not a JSON object"})");
        // The merge happens before the PUT and isn't rolled back when that throws: "z" stays in
        // the editor, and the assistant is told of the failure.
        row("failed store keeps the merge", QStringList{"a"}, "", "upsert_section",
            R"({"items":["z"]})", QStringList{"a", "z"}, "",
            R"({"error":"ApiException(500): disk full"})");
    }
    void toolCallsMergeIntoTheEditor()
    {
        QFETCH(QStringList, items);
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(QString, arguments);
        QFETCH(QStringList, itemsAfter);
        QFETCH(QString, textAfter);
        QFETCH(QString, output);
        // The session owns the connection; this pointer only watches it and turns null if it is
        // destroyed. It is declared before the harness, whose maker writes to it by reference.
        QPointer<FakeRealtimeConnection> conn;
        Harness h(
            [&conn] {
                auto c = std::make_unique<FakeRealtimeConnection>();
                conn = c.get();
                return c;
            },
            QUrl(QStringLiteral("https://api.orvelid.example")), QStringLiteral("t"), items, text);
        // Ties the failure to the row by its tag, so renaming that row means changing this text as
        // well.
        if (QTest::currentDataTag() == QByteArray("failed store keeps the merge"))
            h.failPut = QStringLiteral("disk full");
        h.editor->startVoice();
        // Opening the connection is asynchronous; the fake connection and the capture device are
        // used only once the session is active.
        QTRY_VERIFY(h.editor->voiceActive());
        QVERIFY(conn);
        // What the microphone hands over goes out as Base64, chunk by chunk.
        QVERIFY(h.audio.capture);
        // The length is given because the first byte is zero, which would otherwise end the string
        // at once. The bytes 00 01 ff 7f encode to AAH/fw==.
        h.audio.capture->push(QByteArray("\x00\x01\xff\x7f", 4));
        QCOMPARE(dumpJson(conn->sent.last()), uR"({"type":"input_audio_buffer.append","audio":"AAH/fw=="})");
        // Drops the opening messages and the audio, so that what is counted next comes from the
        // tool call alone.
        conn->sent.clear();
        // The id comes from the first delta; the done event carries none.
        conn->frame(dumpJsonBytes(Json{{"type", "response.function_call_arguments.delta"},
                                       {"call_id", "c7"},
                                       {"name", toStd(name)},
                                       {"delta", toStd(arguments)}}));
        conn->frame(QStringLiteral(R"({"type":"response.function_call_arguments.done"})"));
        // The result of the call goes out first, then a request for a new response, without which
        // the assistant wouldn't go on talking.
        QTRY_COMPARE(conn->types(), (QStringList{"conversation.item.create", "response.create"}));
        QCOMPARE(h.editor->items(), itemsAfter);
        QCOMPARE(h.editor->freeText(), textAfter);
        const Json item = conn->sent[0]["item"];
        QCOMPARE(toQString(item["call_id"].get<std::string>()), u"c7");
        const QString answered = toQString(item["output"].get<std::string>());
        // On success the answer is what the store returned: the PUT body with the id added last,
        // the same order as in the harness.
        if (output.isEmpty()) {
            QCOMPARE(h.puts.size(), 1);
            Json expected = h.puts[0]["body"];
            expected["id"] = "s1";
            QCOMPARE(answered, dumpJson(expected));
            QCOMPARE(toQString(h.puts[0]["path"].get<std::string>()), u"/profile-sections");
            // A successful merge is already stored, so the editor has nothing left to save.
            QVERIFY(!h.editor->hasUnsavedChanges());
        } else {
            QCOMPARE(answered, output);
        }
    }

    void aWholeSessionAgainstTheScriptedProxy()
    {
        StandIn standIn;
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        const QString token = session(standIn, 0, QStringLiteral("u1")).first;
        // The arguments are split in the middle of the JSON, and only this first part has the id
        // and the name. Neither half parses alone, so the parts must be joined before the done
        // event is handled.
        const Json call = Json{{"type", "response.function_call_arguments.delta"},
                               {"call_id", "c1"},
                               {"name", "upsert_section"},
                               {"delta", R"({"items":["Go"],)"}};
        // Once the client asks for a response, the server sends 100 ms of tone in two parts, ends
        // the reply, and then makes the tool call. The checks for a single tool answer rely on
        // this step running once, as the client asks for another response after that answer.
        control(
            standIn, 0, QStringLiteral("/realtime/script"),
            Json{{"steps", Json::array({Json{
                               {"on", "response.create"},
                               {"send", Json::array({
                                            Json{{"tone", Json{{"ms", 100}, {"deltas", 2}}}},
                                            Json{{"type", "response.audio.done"}},
                                            Json{{"type", "response.done"}},
                                            call,
                                            Json{{"type", "response.function_call_arguments.delta"},
                                                 {"delta", R"("freeText":"backend"})"}},
                                            Json{{"type", "response.function_call_arguments.done"}},
                                        })}}})}});
        g_logLines.clear();
        g_previousHandler = qInstallMessageHandler(captureLog);
        // Puts the old handler back on every way out, including a failed check. Created before the
        // harness, it runs after the editor is gone, so messages from its teardown are still
        // captured.
        const auto restoreLog = qScopeGuard([] { qInstallMessageHandler(g_previousHandler); });

        // The socket client is the real one, while audio, clock and storage stay fake: the tool's
        // PUT ends in the harness, not at the server. The section starts with one stored tag.
        Harness h([] { return std::make_unique<RealtimeVoiceClient>(); }, standIn.baseUrl(), token,
                  {"C++"});
        QSignalSpy stops(h.editor.get(), &EditSectionScreenState::voiceChanged);
        h.editor->startVoice();
        QTRY_VERIFY_WITH_TIMEOUT(h.editor->voiceActive(), 10000);
        QVERIFY(h.audio.capture);
        // Six bytes, a size checked again in the server's record of the session.
        const QByteArray chunk("\x01\x02\x03\x04\x05\x06", 6);
        h.audio.capture->push(chunk);

        // The reply plays as one WAV with the exact header; the tool's merge arrives.
        QTRY_VERIFY_WITH_TIMEOUT(h.audio.player && h.audio.player->played.size() == 1, 10000);
        const QByteArray wav = h.audio.player->played[0];
        // The bytes are little-endian: 0x12c0 is 4800, which is 0.1 s at 24000 samples a second
        // and 2 bytes a sample.
        const QByteArray pcmLength = QByteArray::fromHex("c0120000"); // 4800 bytes
        // The RIFF size is 4836, the 4800 data bytes plus the 36 header bytes that follow that
        // field. Then come a 16-byte format block, PCM, one channel, 24000 Hz, 48000 bytes a
        // second, 2 bytes a frame and 16 bits a sample.
        QCOMPARE(wav.left(44).toHex(),
                 (QByteArray("RIFF") + QByteArray::fromHex("e4120000") + "WAVEfmt " +
                  QByteArray::fromHex("10000000"
                                      "0100"
                                      "0100"
                                      "c05d0000"
                                      "80bb0000"
                                      "0200"
                                      "1000") +
                  "data" + pcmLength)
                     .toHex());
        QCOMPARE(wav.size(), 44 + 4800);
        // Playback ends by the fake clock, which hasn't moved yet, so this holds however long the
        // wait above took.
        QVERIFY(h.editor->speaking());
        // The tool call comes after the audio in the script, so its effect needs a wait of its
        // own. "Go" joins the stored "C++".
        QTRY_COMPARE_WITH_TIMEOUT(h.editor->items(), (QStringList{"C++", "Go"}), 10000);
        QCOMPARE(h.editor->freeText(), u"backend");

        // The microphone starts again once the reply has been heard.
        h.clock.advance(200);
        // The 200 ms just added to the clock exceed the 100 ms of tone, so the reply counts as
        // finished.
        QVERIFY(!h.editor->speaking());
        // One start for the session and one after the reply, since the microphone is paused while
        // the assistant speaks.
        QCOMPARE(h.audio.capture->starts, 2);

        Json connections;
        // The condition is evaluated again on each try and fetches a fresh record from the server.
        // The last one stays in connections for the checks below.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                connections =
                    standIn
                        .call(0, "GET", QStringLiteral("/__control/realtime/connections"), Json())
                        .body;
                if (connections.size() != 1)
                    return false;
                int outputs = 0;
                // Adds 1 for each matching event, as a true comparison counts as 1.
                for (const Json &e : connections[0]["events"])
                    outputs += e.value("type", std::string()) == "conversation.item.create";
                return outputs == 1;
            }(),
            10000);
        const Json conn = connections[0];
        // The token must be the only query parameter.
        QCOMPARE(dumpJson(conn["query"]), dumpJson(Json{{"token", toStd(token)}}));
        QStringList types;
        for (const Json &e : conn["events"])
            types << toQString(e.value("type", std::string()));
        // The settings have to go first so that they apply to the opening reply, which the client
        // requests at once because the assistant speaks first.
        QCOMPARE(types.mid(0, 2), (QStringList{"session.update", "response.create"}));
        const int append = int(types.indexOf(QStringLiteral("input_audio_buffer.append")));
        // A missing event gives -1, so this proves both that audio arrived and that it came after
        // the two opening messages.
        QVERIFY(append > 1);
        QCOMPARE(conn["events"][append]["audioBytes"].get<int>(), chunk.size());
        const int output = int(types.indexOf(QStringLiteral("conversation.item.create")));
        // value() gives an empty string past the end of the list, so a missing follow-up fails the
        // comparison instead of reading out of range.
        QCOMPARE(types.value(output + 1), u"response.create");
        // The output is JSON held in a string inside the event, so it is parsed a second time.
        const Json answered =
            Json::parse(conn["events"][output]["item"]["output"].get<std::string>());
        // The stored tag, the new tag and the description joined from both halves of the arguments
        // have all reached the assistant.
        QCOMPARE(dumpJson(answered["content"]), uR"({"items":["C++","Go"],"freeText":"backend"})");
        QCOMPARE(toQString(answered["type"].get<std::string>()), u"SKILLS");
        QCOMPARE(toQString(answered["visibility"].get<std::string>()), u"PUBLIC");

        // Stopping reloads the list and closes the socket.
        const qsizetype loads = h.repo.calls.count(QStringLiteral("GET"));
        h.editor->stopVoice();
        QVERIFY(!h.editor->voiceActive());
        // Checked without waiting, so the reload must begin within stopVoice itself.
        QCOMPARE(h.repo.calls.count(QStringLiteral("GET")), loads + 1);
        // The server notices the closed socket some time later, so its record is polled.
        QTRY_VERIFY_WITH_TIMEOUT(
            standIn.call(0, "GET", QStringLiteral("/__control/realtime/connections"), Json())
                .body[0]["closed"]
                .get<bool>(),
            10000);
        // The token travels in the socket's address, so a logged address would reveal it. Each
        // line captured since the start is searched.
        for (const QString &line : std::as_const(g_logLines))
            QVERIFY2(!line.contains(token), qPrintable(line));
    }

    void aStartWithoutTokenOrProxyFailsWithASnackBar()
    {
        // A null token makes the start fail. The user gets one notice, and the editor is neither
        // connecting nor active afterwards.
        Harness h([] { return std::make_unique<FakeRealtimeConnection>(); },
                  QUrl(QStringLiteral("https://api.orvelid.example")), QString());
        QSignalSpy notices(h.editor.get(), &EditSectionScreenState::notice);
        h.editor->startVoice();
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), u"Connection error: Not authenticated");
        QVERIFY(!h.editor->connecting() && !h.editor->voiceActive());

        Harness refused(
            [] {
                auto c = std::make_unique<FakeRealtimeConnection>();
                // The failure text has the full address with the same token the harness uses, so
                // passing it on unchanged would put the token in the notice.
                c->failOpen = QStringLiteral("refused wss://h/voice/realtime-proxy?token=secret");
                return c;
            },
            QUrl(QStringLiteral("https://api.orvelid.example")), QStringLiteral("secret"));
        QSignalSpy refusedNotices(refused.editor.get(), &EditSectionScreenState::notice);
        refused.editor->startVoice();
        QTRY_COMPARE(refusedNotices.size(), 1);
        // The notice has to appear, but without the token; its exact wording is left open.
        QVERIFY(!refusedNotices[0][0].toString().contains(u"secret"));
        QVERIFY(!refused.editor->voiceActive());
    }
};

ORVEL_TEST(TstSectionVoice)
#include "tst_section_voice.moc"
