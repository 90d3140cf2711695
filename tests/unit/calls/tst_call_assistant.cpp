// The in-call assistant's voice session and the live translator, on fakes.
#include "core/media/media_room.h"
#include "core/realtime_voice/realtime_voice_client.h"
#include "features/voice/domain/room_chat_text.h"
#include "features/voice/presentation/assistant/in_call_assistant.h"
#include "features/voice/presentation/translator/call_translator.h"
#include "features/voice/presentation/translator/translator_language_model.h"
#include "support/audio/fake_pcm_audio.h"
#include "support/fake_clock.h"
#include "support/media/fake_room_client.h"
#include "support/test_registry.h"
#include "unit/calls/calls_test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace orvel;
using namespace orvel::test;

namespace {

// The proxy connection without a socket: records what is sent, plays the service's frames.
class FakeProxy final : public RealtimeVoiceConnection
{
public:
    // The address given to open(), kept even when the open fails, so a test can check its scheme,
    // path and query.
    QUrl url;
    QList<Json> sent;
    bool open_ = false;
    // When non-empty, open() throws this text and open_ stays false, so the assistant meets a
    // connection that never came up.
    QString failOpen;

    QCoro::Task<> open(QUrl u) override
    {
        url = u;
        if (!failOpen.isEmpty())
            throw std::runtime_error(failOpen.toStdString());
        open_ = true;
        co_return;
    }
    QCoro::Task<> close() override
    {
        // Emits closed() only on the step from open to closed. A second close(), or one after a
        // failed open, is silent.
        if (open_) {
            open_ = false;
            emit closed();
        }
        co_return;
    }
    bool isOpen() const override { return open_; }
    // Hands the event over as serialized bytes through receiveFrame(), not as a ready object, so
    // it takes the path of an incoming frame.
    void frame(const Json &event) { receiveFrame(QByteArray::fromStdString(event.dump())); }
    void audio(const QByteArray &pcm)
    {
        // Audio travels as base64 text inside a JSON event, so the raw PCM is encoded here and
        // tests can state it in plain bytes.
        frame(Json{{"type", "response.audio.delta"}, {"delta", pcm.toBase64().toStdString()}});
    }
    QStringList types() const
    {
        QStringList out;
        for (const Json &e : sent)
            out << toQString(e.value("type", std::string()));
        return out;
    }

protected:
    bool sendText(const QString &text) override
    {
        // Kept parsed so that tests can read single members. Text that isn't valid JSON throws
        // here instead of being recorded.
        sent.append(Json::parse(text.toStdString()));
        return true;
    }
};

Json fixture(const QString &name)
{
    QFile f(QStringLiteral(ORVEL_CALLS_TEST_DATA "/") + name);
    // An unreadable file gives a null Json, which the caller rules out with is_null() before it
    // compares anything.
    if (!f.open(QIODevice::ReadOnly))
        return Json();
    return Json::parse(f.readAll().toStdString());
}

// One assistant with every port recorded.
struct AssistantRig
{
    FakeClock clock;
    FakeVoiceAudioDevices devices{clock};
    QTemporaryDir tmp;
    // The latest connection. The assistant owns it, so this pointer turns null when the object is
    // deleted, and tests after a stop must allow for that.
    QPointer<FakeProxy> proxy;
    QString openError;
    QStringList mic;          // "on" / "off", in order
    QString micError;         // non-empty: switching throws
    bool muted = false;
    bool hasRoom = true;
    // Read anew whenever the roomName port is called. Resetting it takes away the name while
    // hasRoom still answers true.
    std::optional<QString> room = QStringLiteral("room-1");
    QStringList names;
    QString locale = QStringLiteral("en");
    // Request paths, and contact searches as "search " plus the query, in one list in the order
    // they were made.
    QStringList gets;
    QString failGet;
    QStringList invites;
    QStringList pairs;
    QStringList chats;
    bool chatAccepted = true;
    // Declared last so that it is destroyed first: its ports point at the clock, the devices and
    // the fields above, which must outlive it.
    std::unique_ptr<InCallAssistant> assistant;

    AssistantRig()
    {
        InCallAssistant::Ports p;
        p.clock = &clock;
        p.audio = &devices;
        p.makeConnection = [this] {
            auto c = std::make_unique<FakeProxy>();
            // Copied when the connection is made, so openError has to be set before the start gets
            // that far.
            c->failOpen = openError;
            proxy = c.get();
            return c;
        };
        // The token holds characters that are reserved in a query, so the address check fails if
        // it is inserted without encoding.
        p.accessToken = [] { return std::optional<QString>(QStringLiteral("tok+en/=&x")); };
        p.apiBase = [] { return QStringLiteral("https://api.example.test/v1"); };
        p.hasRoom = [this] { return hasRoom; };
        p.roomName = [this] { return room; };
        p.micOn = [this](bool on) -> QCoro::Task<> {
            // Noted before the possible throw, so the list also shows switches that were asked for
            // and failed.
            mic << (on ? u"on"_qs : u"off"_qs);
            if (!micError.isEmpty())
                throw std::runtime_error(micError.toStdString());
            co_return;
        };
        p.muted = [this] { return muted; };
        p.setMuted = [this](bool m) { muted = m; };
        p.participantNames = [this] { return names; };
        p.localeCode = [this] { return locale; };
        p.get = [this](QString path) -> QCoro::Task<Json> {
            gets << path;
            // The path is recorded first, then a non-empty failGet makes the request fail with
            // that text.
            if (!failGet.isEmpty())
                throw std::runtime_error(failGet.toStdString());
            co_return Json::array({Json{{"id", "c1"}, {"otherUserName", "Olga"}}});
        };
        p.searchUsers = [this](QString query) -> QCoro::Task<Json> {
            gets << u"search "_qs + query;
            co_return Json::array({Json{{"id", "u1"}, {"username", "olga"}}});
        };
        p.sendCallInvite = [this](const QString &conversation, const QString &roomName) {
            invites << conversation + u" "_qs + roomName;
        };
        p.setTranslationPair = [this](QString hear, QString speak) -> QCoro::Task<Json> {
            pairs << hear + u"/"_qs + speak;
            co_return Json{{"ok", true}};
        };
        p.sendChat = [this](QString text) -> QCoro::Task<bool> {
            chats << text;
            co_return chatAccepted;
        };
        p.text = [](const QString &key, const QString &argument) {
            // Only texts whose wording a test compares are spelled out; another key comes back as
            // itself.
            if (key == u"voiceInvitationSent")
                return u"Invitation sent to "_qs + argument;
            if (key == u"voiceNoActiveRoom")
                return u"No active room"_qs;
            if (key == u"voiceParticipant")
                return u"Participant"_qs;
            return key;
        };
        p.tempDir = tmp.path();
        assistant = std::make_unique<InCallAssistant>(std::move(p));
    }

    // Starts and lets every wait of the start pass.
    void start()
    {
        // The start suspends on the fake clock, so launch() returns early. After the first advance
        // the connection exists, after the second the settings are sent, and after the third the
        // microphone is captured. The steps stay separate because a later wait begins only when
        // the one before it has ended.
        launch(assistant->start());
        clock.advance(InCallAssistant::kSettleMs);
        clock.advance(InCallAssistant::kSettleMs);
        clock.advance(InCallAssistant::kBeforeCaptureMs);
    }
};

QByteArray pcmOf(int bytes, char fill)
{
    return QByteArray(bytes, fill);
}

} // namespace

// Drives an assistant through its ports and the fake connection. Waits and playback lengths follow
// the rig's clock and are exact to the millisecond; the QTRY macros are for work that finishes on
// the real event loop.
class TstInCallAssistant : public QObject
{
    Q_OBJECT
private slots:
    void sessionSettingsMatchTheFixture_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("file");
        const QStringList two{u"Anna Petrova"_qs, u"Boris"_qs};
        QTest::newRow("en, two") << u"en"_qs << two << u"in_call_session_en_two.json"_qs;
        QTest::newRow("en, none") << u"en"_qs << QStringList() << u"in_call_session_en_none.json"_qs;
        QTest::newRow("ru, two") << u"ru"_qs << two << u"in_call_session_ru_two.json"_qs;
        QTest::newRow("ru, none") << u"ru"_qs << QStringList() << u"in_call_session_ru_none.json"_qs;
        // This locale must give exactly the English settings, so the row shares the English
        // fixture instead of having its own.
        QTest::newRow("de gets English") << u"de"_qs << QStringList() << u"in_call_session_en_none.json"_qs;
    }
    void sessionSettingsMatchTheFixture()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, names);
        QFETCH(QString, file);
        AssistantRig rig;
        rig.locale = locale;
        rig.names = names;
        rig.start();
        QVERIFY(rig.proxy);
        const Json expected = fixture(file);
        QVERIFY(!expected.is_null());
        // Compared as text, so the order of the members counts as well as their values. The
        // settings must also be the very first message.
        QCOMPARE(rig.proxy->sent.at(0).dump(), expected.dump());
        // The address keeps the base's path; the token is one encoded query value.
        QCOMPARE(rig.proxy->url.scheme(), u"wss"_qs);
        QCOMPARE(rig.proxy->url.path(), u"/v1/voice/realtime-proxy"_qs);
        // Left unencoded, the & would end the value early and "tok+en/=" would come back instead
        // of the whole token.
        QCOMPARE(QUrlQuery(rig.proxy->url).queryItemValue(u"token"_qs, QUrl::FullyDecoded), u"tok+en/=&x"_qs);
    }

    void startingMutesAndNoAudioGoesBeforeTheSettings()
    {
        AssistantRig rig;
        rig.names = {u"Olga"_qs};
        // Started by hand, not through rig.start(), so the state can be checked between the waits.
        launch(rig.assistant->start());
        QVERIFY(rig.assistant->running());
        QVERIFY(rig.muted);
        QCOMPARE(rig.mic, QStringList{u"off"_qs});
        rig.clock.advance(InCallAssistant::kSettleMs);
        QVERIFY(rig.proxy);
        // The connection is there after the first wait, but nothing may go out before the second
        // one ends.
        QVERIFY(rig.proxy->sent.isEmpty());
        rig.clock.advance(InCallAssistant::kSettleMs);
        QCOMPARE(rig.proxy->types(), QStringList{u"session.update"_qs});
        QVERIFY(!rig.assistant->capturing());
        rig.clock.advance(InCallAssistant::kBeforeCaptureMs);
        QVERIFY(rig.assistant->capturing());
        QVERIFY(rig.devices.capture->format == PcmFormat{});
        // Captured bytes go out as base64 in an append event. Decoding them again shows that the
        // 4800 bytes arrive unchanged and in one message.
        rig.devices.capture->push(pcmOf(4800, 1));
        QCOMPARE(rig.proxy->types(), (QStringList{u"session.update"_qs, u"input_audio_buffer.append"_qs}));
        QCOMPARE(QByteArray::fromBase64(QByteArray::fromStdString(rig.proxy->sent[1]["audio"].get<std::string>())),
                 pcmOf(4800, 1));

        // A second start while active does nothing.
        FakeProxy *first = rig.proxy;
        // The clock moves on to give a wrongly accepted second start time to show. The same
        // connection and a single microphone entry prove that none began.
        launch(rig.assistant->start());
        rig.clock.advance(2000);
        QCOMPARE(rig.proxy.data(), first);
        QCOMPARE(rig.mic.size(), 1);
    }

    void tools_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("output");
        // Either the call a port must have recorded, written as a prefix (get, invite, pair, chat)
        // and its content, or a condition set up beforehand: "no room", "refuse" or "fail". Empty
        // means that the output is the main check.
        QTest::addColumn<QString>("effect");
        QTest::newRow("conversations") << u"get_conversations"_qs << u"{}"_qs
                                       << u"[{\"id\":\"c1\",\"otherUserName\":\"Olga\"}]"_qs
                                       << u"get /messenger/conversations"_qs;
        QTest::newRow("contacts") << u"search_contacts"_qs << u"{\"query\":\"ol ga\"}"_qs
                                  << u"[{\"id\":\"u1\",\"username\":\"olga\"}]"_qs << u"get search ol ga"_qs;
        QTest::newRow("invite") << u"send_call_invite"_qs << u"{\"conversationId\":\"c1\",\"name\":\"Olga\"}"_qs
                                << u"{\"ok\":true,\"message\":\"Invitation sent to Olga\"}"_qs << u"invite c1 room-1"_qs;
        // Without a name in the arguments, the text for voiceParticipant stands in for it; the
        // invitation itself is still sent.
        QTest::newRow("invite, nameless") << u"send_call_invite"_qs << u"{\"conversationId\":\"c1\"}"_qs
                                          << u"{\"ok\":true,\"message\":\"Invitation sent to Participant\"}"_qs
                                          << u"invite c1 room-1"_qs;
        // A missing conversation id is answered with the same message as a missing room, and no
        // invitation goes out.
        QTest::newRow("invite, no conversation") << u"send_call_invite"_qs << u"{\"name\":\"Olga\"}"_qs
                                                 << u"{\"ok\":false,\"message\":\"No active room\"}"_qs << QString();
        QTest::newRow("invite, no room") << u"send_call_invite"_qs << u"{\"conversationId\":\"c1\"}"_qs
                                         << u"{\"ok\":false,\"message\":\"No active room\"}"_qs << u"no room"_qs;
        // The codes are lowercased before they reach the port: RU and De arrive as ru/de. The
        // translator itself refuses "DE", so this step matters.
        QTest::newRow("translation") << u"set_translation"_qs << u"{\"hear_lang\":\"RU\",\"speak_lang\":\"De\"}"_qs
                                     << u"{\"ok\":true}"_qs << u"pair ru/de"_qs;
        // Surrounding spaces are trimmed before sending, while the spaces inside the number stay.
        QTest::newRow("chat") << u"send_room_chat"_qs << u"{\"text\":\"  +7 900 123 \"}"_qs
                              << u"{\"ok\":true,\"message\":\"Sent to the room chat.\"}"_qs << u"chat +7 900 123"_qs;
        QTest::newRow("chat refused by the room")
            << u"send_room_chat"_qs << u"{\"text\":\"hi\"}"_qs
            << u"{\"ok\":false,\"message\":\"The message could not be sent to the room chat.\"}"_qs << u"refuse"_qs;
        // The text is 501 characters long, which the chat rules reject. The output "rule" is a
        // marker: the expected message is taken from parseRoomChatText(), so the wording isn't
        // repeated here.
        QTest::newRow("chat too long") << u"send_room_chat"_qs
                                       << u"{\"text\":\"%1\"}"_qs.arg(QString(501, u'x'))
                                       << u"rule"_qs << QString();
        QTest::newRow("unknown") << u"fly"_qs << u"{}"_qs << u"{\"error\":\"Unknown function: fly\"}"_qs << QString();
        QTest::newRow("failing request") << u"get_conversations"_qs << u"{}"_qs
                                         << u"{\"error\":\"HTTP 503\"}"_qs << u"fail"_qs;
        // The output "error" is a marker too: the parser's wording isn't fixed, so only the
        // presence of an error member is checked.
        QTest::newRow("bad arguments") << u"get_conversations"_qs << u"not json"_qs << u"error"_qs << QString();
    }
    void tools()
    {
        QFETCH(QString, name);
        QFETCH(QString, arguments);
        QFETCH(QString, output);
        QFETCH(QString, effect);
        AssistantRig rig;
        // These effects describe a condition, not a result, so they are applied to the rig before
        // the assistant runs.
        if (effect == u"no room")
            rig.room.reset();
        if (effect == u"refuse")
            rig.chatAccepted = false;
        if (effect == u"fail")
            rig.failGet = u"HTTP 503"_qs;
        rig.start();
        // The session settings are already in the list, so the answer is found relative to this
        // count.
        const qsizetype before = rig.proxy->sent.size();
        rig.proxy->frame(Json{{"type", "response.function_call_arguments.done"},
                              {"name", toStd(name)},
                              {"arguments", toStd(arguments)},
                              {"call_id", "call-7"}});
        // A tool call is answered with exactly two messages: the function's output under the same
        // call_id, then response.create, which asks the service to go on speaking. Without the
        // second, the model would have the result but no request to use it.
        QTRY_COMPARE_WITH_TIMEOUT(rig.proxy->sent.size(), before + 2, 2000);
        const Json item = rig.proxy->sent[before];
        QVERIFY(item["type"] == "conversation.item.create");
        QVERIFY(item["item"]["type"] == "function_call_output");
        QVERIFY(item["item"]["call_id"] == "call-7");
        QCOMPARE(dumpJson(rig.proxy->sent[before + 1]), dumpJson((Json{{"type", "response.create"}})));
        const QString got = toQString(item["item"]["output"].get<std::string>());
        // Builds the expected refusal from the same rule the assistant applies, so a new wording
        // or limit text there needs no change here.
        if (output == u"rule")
            QCOMPARE(got, toQString(Json{{"ok", false},
                                         {"message", toStd(*parseRoomChatText(QString(501, u'x')).message)}}
                                        .dump()));
        else if (output == u"error")
            QVERIFY2(Json::parse(got.toStdString()).contains("error"), qPrintable(got));
        else
            QCOMPARE(got, output);

        // Compared for every row, so a tool that shouldn't invite anyone is caught if it does.
        // mid(7) drops "invite ", leaving "c1 room-1" as the port recorded it.
        const QStringList expectedInvites =
            effect.startsWith(u"invite ") ? QStringList{effect.mid(7)} : QStringList();
        QCOMPARE(rig.invites, expectedInvites);
        // The other ports are compared only when the row names them. mid(4) turns "get search ol
        // ga" into "search ol ga".
        if (effect.startsWith(u"get "))
            QCOMPARE(rig.gets, QStringList{effect.mid(4)});
        if (effect.startsWith(u"pair "))
            QCOMPARE(rig.pairs, QStringList{effect.mid(5)});
        if (effect.startsWith(u"chat "))
            QCOMPARE(rig.chats, QStringList{effect.mid(5)});
        // Text that breaks the rules must be stopped before the port, not merely reported as
        // failed after it.
        if (output == u"rule")
            QVERIFY(rig.chats.isEmpty());
    }

    void wavHeader_data()
    {
        QTest::addColumn<quint32>("length");
        QTest::addColumn<QByteArray>("hex");
        // The RIFF size counts the bytes after its own field: 36 of header plus the data. An empty
        // answer therefore has 36 there, and 48000 bytes of audio give 48036. Both sizes are
        // stored low byte first.
        QTest::newRow("empty") << 0u
                               << QByteArray("52494646" "24000000" "57415645" "666d7420" "10000000" "0100" "0100"
                                             "c05d0000" "80bb0000" "0200" "1000" "64617461" "00000000");
        QTest::newRow("one second") << 48000u
                                    << QByteArray("52494646" "a4bb0000" "57415645" "666d7420" "10000000" "0100"
                                                  "0100" "c05d0000" "80bb0000" "0200" "1000" "64617461" "80bb0000");
    }
    void wavHeader()
    {
        QFETCH(quint32, length);
        QFETCH(QByteArray, hex);
        QCOMPARE(InCallAssistant::buildWavHeader(length).toHex(), hex);
    }

    void answersPlayInTurnWithoutTheMicrophone()
    {
        AssistantRig rig;
        rig.start();
        QVERIFY(rig.assistant->capturing());
        rig.proxy->frame(Json{{"type", "response.audio.done"}}); // nothing buffered: nothing plays
        QVERIFY(!rig.devices.player);

        rig.proxy->audio(pcmOf(24000, 1)); // 0.5 s
        rig.proxy->audio(pcmOf(24000, 1));
        rig.proxy->frame(Json{{"type", "response.audio.done"}});
        QVERIFY(rig.assistant->speaking());
        QVERIFY(!rig.assistant->capturing());
        QPointer<FakePcmPlayer> first = rig.devices.player;
        QVERIFY(first);
        // The two deltas are joined and played once, behind a single header for 24000 + 24000 =
        // 48000 bytes.
        QCOMPARE(first->played.size(), 1);
        QCOMPARE(first->played[0], InCallAssistant::buildWavHeader(48000) + pcmOf(48000, 1));
        QFile file(rig.tmp.filePath(u"assistant_response.wav"_qs));
        QVERIFY(file.exists());

        // A second answer arriving meanwhile waits for the first to end.
        rig.proxy->audio(pcmOf(4800, 2));
        // The first answer is still playing, so this one has to queue: the player must not be
        // replaced yet.
        rig.proxy->frame(Json{{"type", "response.audio.done"}});
        QCOMPARE(rig.devices.player.data(), first.data());
        // At 48000 bytes a second the first answer lasts 1000 ms. One millisecond short of that,
        // its player must still be in place.
        rig.clock.advance(999);
        QCOMPARE(rig.devices.player.data(), first.data());
        rig.clock.advance(1);
        // The queued answer gets a player of its own as soon as the first ends.
        QVERIFY(rig.devices.player.data() != first.data());
        QCOMPARE(rig.devices.player->played, QList<QByteArray>{InCallAssistant::buildWavHeader(4800) + pcmOf(4800, 2)});
        // The microphone stays off between queued answers, otherwise the assistant could hear
        // itself in the gap.
        QVERIFY(!rig.assistant->capturing());
        QVERIFY(rig.assistant->speaking());
        // The second answer has 4800 bytes, or 100 ms. With nothing left in the queue, speaking
        // ends and capture comes back.
        rig.clock.advance(100);
        QVERIFY(!rig.assistant->speaking());
        QVERIFY(rig.assistant->capturing());
    }

    void aSilentPlayerIsGivenUpAfterThirtySeconds()
    {
        AssistantRig rig;
        rig.start();
        rig.proxy->audio(pcmOf(48000 * 40, 1)); // 40 s that never report their end in time
        rig.proxy->frame(Json{{"type", "response.audio.done"}});
        // The limit runs out before the 40 s of audio do, so it is the limit and not the player's
        // end that finishes the answer one millisecond later.
        rig.clock.advance(InCallAssistant::kPlaybackLimitMs - 1);
        QVERIFY(rig.assistant->speaking());
        rig.clock.advance(1);
        QVERIFY(!rig.assistant->speaking());
        // Giving up on a player has to bring the microphone back as a normal end does, or the
        // assistant would stay deaf.
        QVERIFY(rig.assistant->capturing());
    }

    void stoppingRestoresTheMicrophone_data()
    {
        QTest::addColumn<bool>("mutedBefore");
        QTest::addColumn<QString>("how");
        // Two mute states times four ways to end make eight rows: what was there before must come
        // back whichever way the session ends.
        for (const bool m : {false, true})
            for (const char *how : {"stop", "service closes", "open fails", "release"})
                QTest::addRow("%s, %s", m ? "muted" : "unmuted", how) << m << QString::fromLatin1(how);
    }
    void stoppingRestoresTheMicrophone()
    {
        QFETCH(bool, mutedBefore);
        QFETCH(QString, how);
        AssistantRig rig;
        rig.muted = mutedBefore;
        // Has to be set before rig.start(), because the connection takes its copy when it is made.
        // In this row the session ends during the start, so no branch below does anything more.
        if (how == u"open fails")
            rig.openError = u"refused ws://x/?token=secret"_qs;
        rig.start();
        if (how == u"stop") {
            launch(rig.assistant->stop());
        } else if (how == u"service closes") {
            // A QCoro task starts running when called, so closed() is emitted here although nobody
            // awaits the task.
            rig.proxy->close();
        } else if (how == u"release") {
            rig.assistant->release();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!rig.assistant->running(), 2000);
        // The first entry is the switch-off at the start, the second the restoring one: "off"
        // again if the user was muted before, "on" if not. Exactly two entries also rule out a
        // double restore.
        QCOMPARE(rig.mic, (QStringList{u"off"_qs, mutedBefore ? u"off"_qs : u"on"_qs}));
        if (how != u"release")
            QCOMPARE(rig.muted, mutedBefore);
        QVERIFY(!rig.assistant->capturing());
        QVERIFY(!rig.assistant->streaming());
        // The connection may be deleted already or still exist, but if it exists it must be
        // closed.
        QVERIFY(!rig.proxy || !rig.proxy->isOpen());
    }

    void stoppingDuringAnAnswerSilencesIt()
    {
        AssistantRig rig;
        rig.start();
        // This is 1 s of audio and the clock doesn't move afterwards, so the player can't reach
        // its own end: only stop() can silence it.
        rig.proxy->audio(pcmOf(48000, 1));
        rig.proxy->frame(Json{{"type", "response.audio.done"}});
        QPointer<FakePcmPlayer> player = rig.devices.player;
        launch(rig.assistant->stop());
        QTRY_VERIFY_WITH_TIMEOUT(!rig.assistant->running(), 2000);
        // The stop may delete the player or just halt it; both count as silence.
        QVERIFY(!player || !player->isPlaying());
        QVERIFY(!rig.assistant->speaking());
        QVERIFY(!rig.assistant->capturing());
    }
};

namespace {

// One translator over a fake room with every request recorded.
struct TranslatorRig
{
    FakeClock clock;
    FakeMediaRoom room{RoomOptions{}, FakeMediaRoom::Script{}};
    // Resetting it makes the translator see no active call, though the fake room object stays.
    std::optional<QString> roomName = QStringLiteral("r1");
    // The language the user is taken to speak: it comes back as sourceLang in the requests.
    QString locale = QStringLiteral("de");
    QList<QPair<QString, Json>> posts;
    int volumeApplications = 0;
    // Declared last so that it goes first: its ports use the clock, the room and the records
    // above.
    std::unique_ptr<CallTranslator> translator;

    TranslatorRig()
    {
        CallTranslator::Ports p;
        p.clock = &clock;
        p.room = [this] { return &room; };
        p.roomName = [this] { return roomName; };
        p.post = [this](QString path, Json body) -> QCoro::Task<Json> {
            // The request is recorded and answered at once with an empty object, so the
            // translator's next step can follow without a service.
            posts << qMakePair(path, body);
            co_return Json::object();
        };
        p.localeCode = [this] { return locale; };
        p.applyRemoteVolumes = [this] { ++volumeApplications; };
        translator = std::make_unique<CallTranslator>(std::move(p));
    }
    QStringList paths() const
    {
        QStringList out;
        for (const auto &p : posts)
            out << p.first;
        return out;
    }
    void addBot(const QStringList &languages)
    {
        QList<FakeMediaRoom::Track> tracks;
        // The translator finds its audio by track name: "de" becomes translation-de. The bot
        // publishes one such track for each language given.
        for (const QString &l : languages)
            tracks << FakeMediaRoom::Track{u"translation-"_qs + l};
        room.addParticipant(u"voice-translator"_qs, u"Translator"_qs, tracks);
    }
    QStringList subscribed()
    {
        QStringList out;
        // Reads the subscriptions from the room itself rather than from the translator's own
        // state, so a wish that never reached the room doesn't pass.
        for (RemoteParticipant *p : room.remoteParticipants())
            for (RemoteTrackPublication *pub : p->trackPublications())
                if (pub->isSubscribed())
                    out << pub->info().name;
        return out;
    }
    // Lets the detached requests and subscriptions finish.
    static void settle() { QCoreApplication::processEvents(); }
};

} // namespace

// Checks the translator from three sides: the requests it posts, the tracks it subscribes to and
// the state it reports. Its delayed checks run on the rig's clock.
class TstCallTranslator : public QObject
{
    Q_OBJECT
private slots:
    void choosingLanguagesDrivesTheBotAndTheTrack()
    {
        TranslatorRig rig;
        rig.addBot({u"de"_qs, u"en"_qs});
        // Off: one start, then one set-lang with the chosen language.
        rig.translator->pickLanguage(u"de"_qs);
        // The two requests come one after the other, since the bot has to be started before it is
        // told a language.
        QTRY_COMPARE_WITH_TIMEOUT(rig.posts.size(), 2, 2000);
        QCOMPARE(rig.paths(), (QStringList{u"/voice/rooms/r1/translator/start"_qs, u"/voice/rooms/r1/set-lang"_qs}));
        QCOMPARE(dumpJson(rig.posts[0].second), dumpJson(Json::object()));
        QCOMPARE(dumpJson(rig.posts[1].second), dumpJson((Json{{"lang", "de"}, {"sourceLang", "de"}})));
        QTRY_COMPARE_WITH_TIMEOUT(rig.subscribed(), QStringList{u"translation-de"_qs}, 2000);
        QVERIFY(rig.translator->translationOn() && rig.translator->translationActive());

        // On: only set-lang, and the subscription moves.
        rig.posts.clear();
        rig.translator->pickLanguage(u"en"_qs);
        // Waits for the subscription rather than the request count: the old track must be gone and
        // the new one there at the same time.
        QTRY_COMPARE_WITH_TIMEOUT(rig.subscribed(), QStringList{u"translation-en"_qs}, 2000);
        QCOMPARE(rig.paths(), QStringList{u"/voice/rooms/r1/set-lang"_qs});
        QCOMPARE(dumpJson(rig.posts[0].second), dumpJson((Json{{"lang", "en"}, {"sourceLang", "de"}})));

        // The marked language again: off, cleared, nothing subscribed.
        rig.posts.clear();
        rig.translator->pickLanguage(u"en"_qs);
        // Picking the marked language works as a switch, so the same call that chose "en" now
        // turns translation off.
        QTRY_COMPARE_WITH_TIMEOUT(rig.subscribed(), QStringList(), 2000);
        QCOMPARE(rig.paths(), QStringList{u"/voice/rooms/r1/translator/stop"_qs});
        QVERIFY(!rig.translator->translationOn() && !rig.translator->translationActive());
        QCOMPARE(rig.translator->listeningLanguage(), QString());
    }

    void translationPair_data()
    {
        QTest::addColumn<bool>("room");
        QTest::addColumn<QString>("hear");
        QTest::addColumn<QString>("speak");
        QTest::addColumn<QString>("answer");
        QTest::newRow("no room") << false << u"ru"_qs << u"de"_qs
                                 << u"{\"ok\":false,\"message\":\"No active call room.\"}"_qs;
        QTest::newRow("unknown hear") << true << u"xx"_qs << u"de"_qs
                                      << u"{\"ok\":false,\"message\":\"Unsupported language code.\"}"_qs;
        // Codes are matched as written, so uppercase DE is as unknown here as xx. Lowercasing is
        // done by the assistant before it calls its port.
        QTest::newRow("unknown speak") << true << u"ru"_qs << u"DE"_qs
                                       << u"{\"ok\":false,\"message\":\"Unsupported language code.\"}"_qs;
        QTest::newRow("pair") << true << u"ru"_qs << u"de"_qs
                              << u"{\"ok\":true,\"hear\":\"ru\",\"speak\":\"de\",\"message\":\"Translator on: you hear ru, they hear de.\"}"_qs;
    }
    void translationPair()
    {
        QFETCH(bool, room);
        QFETCH(QString, hear);
        QFETCH(QString, speak);
        QFETCH(QString, answer);
        TranslatorRig rig;
        if (!room)
            rig.roomName.reset();
        auto run = launch(rig.translator->setTranslationPair(hear, speak));
        QTRY_VERIFY_WITH_TIMEOUT(run->done, 2000);
        // Compared as text, so the member order ok, hear, speak, message is part of what is
        // checked.
        QCOMPARE(toQString(run->value->dump()), answer);
        if (answer.contains(u"true")) {
            // Turning on costs a start and a set-lang; a further set-lang then carries the pair.
            QCOMPARE(rig.paths(), (QStringList{u"/voice/rooms/r1/translator/start"_qs, u"/voice/rooms/r1/set-lang"_qs,
                                               u"/voice/rooms/r1/set-lang"_qs}));
            // In the pair ru/de the user hears ru, which goes out as lang, and the others hear de,
            // which goes out as speakTo.
            QCOMPARE(dumpJson(rig.posts[2].second), dumpJson((Json{{"lang", "ru"}, {"sourceLang", "de"}, {"speakTo", "de"}})));
            QVERIFY(rig.translator->translationActive());
        } else {
            // A refused pair must leave no trace: nothing is posted and translation stays off.
            QVERIFY(rig.posts.isEmpty());
            QVERIFY(!rig.translator->translationOn());
        }
    }

    // A room name from the service is one encoded segment in every translator request; one
    // that cannot be a segment sends nothing.
    void roomNameIsOneEncodedSegment_data()
    {
        QTest::addColumn<QString>("room");
        QTest::addColumn<QString>("segment");
        QTest::newRow("slash and query") << u"a/b?c#d"_qs << u"a%2Fb%3Fc%23d"_qs;
        // The percent sign has to be encoded itself, to %25, or the service would read it as the
        // start of an escape.
        QTest::newRow("percent and space") << u"50% off"_qs << u"50%25%20off"_qs;
        // As a path segment this would step up to the parent path and reach another address, and
        // encoding doesn't change dots. The empty segment marks the row as one that must send
        // nothing.
        QTest::newRow("dot-dot") << u".."_qs << QString();
    }
    void roomNameIsOneEncodedSegment()
    {
        QFETCH(QString, room);
        QFETCH(QString, segment);
        TranslatorRig rig;
        rig.roomName = room;
        rig.addBot({u"de"_qs});
        rig.translator->pickLanguage(u"de"_qs);
        // A second route to the service beside pickLanguage(), so both are held to the same
        // encoding.
        launch(rig.translator->setServerLang(room, u"en"_qs, u"fr"_qs));
        if (segment.isEmpty()) {
            // There is no signal for a request that isn't made, so the event loop gets several
            // rounds in which a wrong one could show up.
            for (int i = 0; i < 5; ++i)
                TranslatorRig::settle();
            QCOMPARE(rig.paths(), QStringList());
            return;
        }
        // Two come from the pick, start and set-lang, and one from the direct setServerLang()
        // call.
        QTRY_COMPARE_WITH_TIMEOUT(rig.posts.size(), 3, 2000);
        rig.translator->pickLanguage(u"de"_qs); // the marked language again: stop
        QTRY_COMPARE_WITH_TIMEOUT(rig.posts.size(), 4, 2000);
        const QString base = u"/voice/rooms/"_qs + segment;
        QStringList paths = rig.paths();
        // The pick and the direct call run independently, so their order isn't fixed. Sorting
        // makes the comparison depend only on which requests were made.
        paths.sort();
        QCOMPARE(paths, (QStringList{base + u"/set-lang"_qs, base + u"/set-lang"_qs,
                                     base + u"/translator/start"_qs, base + u"/translator/stop"_qs}));
    }

    void sourceLanguageFallsBackToRussian()
    {
        TranslatorRig rig;
        rig.locale = u"bn"_qs;
        // The rig's usual locale, de, is its own source language; bn isn't taken over and becomes
        // ru, in the getter as well as in the request.
        QCOMPARE(rig.translator->sourceLang(), u"ru"_qs);
        launch(rig.translator->setServerLang(u"r1"_qs, u"en"_qs, u""_qs));
        QTRY_COMPARE_WITH_TIMEOUT(rig.posts.size(), 1, 2000);
        QCOMPARE(dumpJson(rig.posts[0].second), dumpJson((Json{{"lang", "en"}, {"sourceLang", "ru"}})));
    }

    void aLateTrackIsCaughtByTheChecks()
    {
        TranslatorRig rig;
        rig.translator->pickLanguage(u"de"_qs);
        QTRY_COMPARE_WITH_TIMEOUT(rig.posts.size(), 2, 2000);
        // The bot publishes 1.2 s after the request; the room does not tell the translator.
        rig.clock.advance(1200);
        rig.addBot({u"de"_qs, u"en"_qs});
        // Gives the event loop a chance to subscribe, so the empty list below shows that the new
        // track really went unnoticed.
        TranslatorRig::settle();
        QCOMPARE(rig.subscribed(), QStringList());
        // 1200 + 300 ms makes 1500 ms since the choice. By then one of the translator's timed
        // checks has looked at the room again and found the track.
        rig.clock.advance(300);
        QTRY_COMPARE_WITH_TIMEOUT(rig.subscribed(), QStringList{u"translation-de"_qs}, 2000);
    }

    void aLaterChoiceStopsOlderChecks()
    {
        TranslatorRig rig;
        rig.translator->pickLanguage(u"de"_qs);
        QTRY_COMPARE_WITH_TIMEOUT(rig.posts.size(), 2, 2000);
        // Chosen while the checks for "de" are still pending and before the bot has published
        // anything.
        rig.translator->pickLanguage(u"en"_qs);
        TranslatorRig::settle();
        rig.addBot({u"de"_qs, u"en"_qs});
        // Six steps of one second let leftover checks for the first choice run. Testing after each
        // step also catches a "de" subscription that is soon replaced by "en".
        for (int i = 0; i < 6; ++i) {
            rig.clock.advance(1000);
            TranslatorRig::settle();
            QVERIFY(!rig.subscribed().contains(u"translation-de"_qs));
        }
        QCOMPARE(rig.subscribed(), QStringList{u"translation-en"_qs});
    }

    void ducksOnlyWhileTheTranslationIsSubscribed()
    {
        TranslatorRig rig;
        rig.translator->pickLanguage(u"fr"_qs);
        QTRY_COMPARE_WITH_TIMEOUT(rig.posts.size(), 2, 2000);
        // On, but the bot never came: nobody is lowered.
        QVERIFY(rig.translator->translationActive());
        // Lowering the others before the translated voice can be heard would leave the user with
        // hardly any sound.
        QVERIFY(!rig.translator->ducking());
        rig.addBot({u"fr"_qs});
        // Called by hand because the fake room doesn't tell the translator about the new track,
        // and the clock stands still here.
        rig.translator->updateSubscription();
        QTRY_VERIFY_WITH_TIMEOUT(rig.translator->ducking(), 2000);
        rig.translator->turnOff();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.translator->ducking(), 2000);
    }

    void languageSheetRows_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("codes");
        // The search ignores case and looks at names as well as codes: nl is found because
        // "Nederlands" contains "de".
        QTest::newRow("DE") << u"DE"_qs << QStringList{u"de"_qs, u"nl"_qs};
        QTest::newRow("code") << u"uk"_qs << QStringList{u"uk"_qs};
        QTest::newRow("own script") << u"рус"_qs << QStringList{u"ru"_qs};
        QTest::newRow("nothing") << u"zz"_qs << QStringList();
    }
    void languageSheetRows()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, codes);
        QStringList got;
        for (const auto &row : TranslatorLanguageModel::filtered(query))
            got << row.first;
        QCOMPARE(got, codes);
    }

    void theSheetListsAllByCodeUnitsAndMarksTheCurrent()
    {
        const auto all = TranslatorLanguageModel::filtered(QString());
        QCOMPARE(all.size(), 34);
        // By UTF-16 code units: "Bahasa Indonesia" first, Hangul last.
        QCOMPARE(all.first().first, u"id"_qs);
        QCOMPARE(all.last().first, u"ko"_qs);
        // A strict comparison, so two languages with the same name would fail as well as a wrong
        // order.
        for (qsizetype i = 1; i < all.size(); ++i)
            QVERIFY(all[i - 1].second < all[i].second);

        TranslatorRig rig;
        QString picked;
        bool turnedOff = false;
        TranslatorLanguageModel::Ports p;
        // The two getters read a live translator, so the model is tested against real state, while
        // pick and turnOff only record.
        p.listeningLanguage = [&] { return rig.translator->listeningLanguage(); };
        p.translationOn = [&] { return rig.translator->translationOn(); };
        p.pick = [&](const QString &c) { picked = c; };
        p.turnOff = [&] { turnedOff = true; };
        TranslatorLanguageModel model(std::move(p));
        QVERIFY(!model.showTurnOff());
        launch(rig.translator->toggleTranslation(true));
        launch(rig.translator->setPreferredLang(u"de"_qs));
        // The translator changed without telling the model, which has to be reset before its rows
        // and turn-off entry are read again.
        model.reset();
        QVERIFY(model.showTurnOff());
        // Counted over the whole list, so a missing mark and a second one both fail.
        int marked = 0;
        for (int r = 0; r < model.rowCount(); ++r)
            if (model.data(model.index(r), TranslatorLanguageModel::CurrentRole).toBool()) {
                ++marked;
                QCOMPARE(model.data(model.index(r), TranslatorLanguageModel::CodeRole).toString(), u"de"_qs);
            }
        QCOMPARE(marked, 1);
        // The pick port only stores the code, so choosing "fi" reaches the caller without changing
        // the translator.
        model.choose(u"fi"_qs);
        model.chooseTurnOff();
        QCOMPARE(picked, u"fi"_qs);
        QVERIFY(turnedOff);
    }
};

// Both classes use Q_OBJECT inside a .cpp file, so the generated moc source has to be included
// below, after their definitions.
ORVEL_TEST(TstInCallAssistant)
ORVEL_TEST(TstCallTranslator)

#include "tst_call_assistant.moc"
