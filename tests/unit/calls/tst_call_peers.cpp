#include "core/utils/json.h"
#include "unit/calls/call_peer_process.h"
#include "support/stand_in.h"
#include "support/test_registry.h"

#include <QProcess>
#include <functional>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {
using CallPeer = CallPeerProcess;
} // namespace

// Two participants in two processes on the stand-in's media hub, through the client's own
// room, packet router and consent controller.
class TstCallPeers : public QObject
{
    Q_OBJECT
    StandIn m_standIn;

    // The room is fixed to "call-1", the name the control requests in twoProcesses() use too, so a
    // change here must be made there as well. The tone is what the other side is later measured
    // for, so two peers in one test need different frequencies.
    Json join(const QString &user, double toneHz)
    {
        return Json{{"cmd", "join"},
                    {"base", toStd(m_standIn.baseUrl(0).toString())},
                    {"bearer", toStd(m_standIn.issueToken(0, user))},
                    {"room", "call-1"},
                    {"toneHz", toneHz}};
    }

private slots:
    void initTestCase() { QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error())); }
    void init() { m_standIn.reset(0); }

    void twoProcesses()
    {
        CallPeer a, b;
        // The order of the joins matters: a has to be in the room first to see u2 arrive as a
        // join, and for b to find u1 already there. Comparing with an empty string prints the
        // peer's error text when a command fails.
        QCOMPARE(a.run(join(u"u1"_qs, 1000)), QString());
        QCOMPARE(b.run(join(u"u2"_qs, 440)), QString());
        // Each sees the other: the first as a join, the second in the room it entered.
        QVERIFY(a.waitFor("participantJoined", "identity", "u2"));
        // The list holds those who were there before b, without b itself, hence exactly one name.
        QCOMPARE(dumpJson(b.waitFor("connected")->at("participants")), u"[\"u1\"]"_qs);

        QCOMPARE(a.run(Json{{"cmd", "mic"}, {"on", true}}), QString());
        QCOMPARE(b.run(Json{{"cmd", "mic"}, {"on", true}}), QString());
        // Kept beyond the check because its "sid" names the track to freeze later.
        const std::optional<Json> bTrack = a.waitFor("trackPublished", "identity", "u2");
        QVERIFY(bTrack);
        QVERIFY(b.waitFor("trackPublished", "identity", "u1"));

        // b's 440 Hz tone is what a plays, and a's 1000 Hz tone what b plays.
        const Json heard = a.audio(440, 25);
        // The fallback is the failing value: a reading with no "share" counts as 0 here and misses
        // the lower bound. In the next check, an upper bound, it counts as 1 for the same reason.
        QVERIFY2(heard.value("share", 0.0) > 0.5, heard.dump().c_str());
        // a must not hear itself: its own 1000 Hz may make up less than 5 percent of what it
        // plays.
        QVERIFY(a.audio(1000, 25).value("share", 1.0) < 0.05);
        QVERIFY(b.audio(1000, 25).value("share", 0.0) > 0.5);

        // Packets reach only their destinations, stamped with the sender by the hub; the
        // service's carry none.
        QCOMPARE(a.run(Json{{"cmd", "send"}, {"payload", {{"n", 1}}}, {"to", {"nobody"}}}), QString());
        QCOMPARE(a.run(Json{{"cmd", "send"}, {"payload", {{"n", 2}}}, {"to", {"u2"}}}), QString());
        const std::optional<Json> packet = b.waitFor("data", "from", "u1");
        QVERIFY(packet);
        const std::string payload = packet->at("payload").get<std::string>();
        // The payload arrives as text, so this compares the exact serialized form, with no spaces.
        QCOMPARE(payload, std::string(R"({"n":2})"));
        m_standIn.call(0, "POST", u"/__control/media/data"_qs,
                       Json{{"room", "call-1"}, {"payload", {{"type", "note"}}}});
        // A null sender is matched as a value of its own: this is the service's packet, which has
        // no participant behind it.
        QVERIFY(a.waitFor("data", "from", nullptr));
        QVERIFY(b.waitFor("data", "from", nullptr));
        // Two packets are the one with n 2 and the service's note. Had the one addressed to
        // "nobody" leaked to b, there would be three.
        QCOMPARE(b.events("data").size(), 2);

        // A frozen track's byte count stands still.
        m_standIn.call(0, "POST", u"/__control/media/freeze"_qs,
                       Json{{"room", "call-1"}, {"sid", bTrack->at("sid")}});
        // Gives audio already on its way time to arrive, so that it is not counted after the first
        // reading.
        QTest::qWait(200);
        const qint64 frozen = a.bytesFrom(u"u2"_qs);
        // Without this, a track that never delivered a byte would pass the comparison below as 0
        // equal to 0.
        QVERIFY(frozen > 0);
        QTest::qWait(300);
        QCOMPARE(a.bytesFrom(u"u2"_qs), frozen);

        QCOMPARE(b.run(Json{{"cmd", "mic"}, {"on", false}}), QString());
        QVERIFY(a.waitFor("trackMuted", "identity", "u2"));

        // A consent round: b agrees, a starts the recorder, and both see it in the room.
        QCOMPARE(a.run(Json{{"cmd", "record"}}), QString());
        // The initiator by the name the room gives, not by the id.
        QCOMPARE(b.waitFor("consentDialog")->value("initiator", std::string()), "Alice Demo");
        // The answer is sent after the dialog has been seen, since there is nothing to respond to
        // before it.
        QCOMPARE(b.run(Json{{"cmd", "respond"}, {"accepted", true}}), QString());
        QVERIFY(a.waitFor("recording", "recording", true));
        QVERIFY(a.waitFor("participantJoined", "identity", "meeting-recorder"));
        QVERIFY(b.waitFor("participantJoined", "identity", "meeting-recorder"));
        QVERIFY(b.waitFor("recording", "inRoom", true));

        QCOMPARE(b.run(Json{{"cmd", "leave"}}), QString());
        QVERIFY(a.waitFor("participantLeft", "identity", "u2"));
        // Checked last so that errors reported at any earlier step of the test count too.
        QVERIFY(a.events("error").isEmpty());
        QVERIFY(b.events("error").isEmpty());
    }

    // Two whole clients in two processes: the caller's outgoing route makes the room and
    // invites, the other answers through the answering route, both hear each other, a packet
    // arrives with its sender, a chat message reaches the other, a hub drop beeps, rejoins and
    // catches the chat up, and one hang-up ends both.
    void twoClients()
    {
        const auto call = [&](const QByteArray &method, const QString &path, const Json &body) {
            return m_standIn.call(0, method, path, body);
        };
        // Seeded before either client signs in; both routes below refer to this conversation as
        // "cd1". A count of 0 leaves it without messages.
        call("POST", u"/__control/messenger/seed-conversation"_qs,
             Json{{"conversationId", "cd1"}, {"userId", "u-demo"}, {"otherUserId", "u-other"},
                  {"count", 0}});
        std::string callerToken;
        const auto client = [&](const char *user, double toneHz) {
            const auto tokens = call("POST", u"/__control/auth/session"_qs, Json{{"userId", user}});
            // Keeps the token of the first call only, so u-demo's client must be built before
            // u-other's. The count of end reports below recognises the caller by it.
            if (callerToken.empty())
                callerToken = tokens.body.value("accessToken", std::string());
            return Json{{"cmd", "client"},
                        {"base", toStd(m_standIn.baseUrl(0).toString())},
                        {"userId", user},
                        {"access", tokens.body.value("accessToken", std::string())},
                        {"refresh", tokens.body.value("refreshToken", std::string())},
                        {"toneHz", toneHz}};
        };
        CallPeer a, b;
        QCOMPARE(a.run(client("u-demo", 1000), 60000), QString());
        QCOMPARE(b.run(client("u-other", 440), 60000), QString());

        QCOMPARE(a.run(Json{{"cmd", "open"},
                            {"location", "/dashboard/voice?outgoing=1&convId=cd1&calleeId=u-other&callee=Olga"}},
                       30000),
                 QString());
        const std::optional<Json> invite = b.waitFor("invite");
        QVERIFY(invite);
        // A reference into the optional above, which therefore has to stay alive and unchanged
        // while the payload is read.
        const Json &payload = invite->at("payload");
        QCOMPARE(payload.value("conversationId", std::string()), "cd1");
        QCOMPARE(payload.value("fromUserId", std::string()), "u-demo");
        QVERIFY(payload.contains("fromUserName") && payload.contains("fromUserAvatar"));
        // The name is not known in advance. The answering route, the join count and the chat
        // requests below all use the one taken from this invitation.
        const std::string room = payload.value("roomName", std::string());
        QVERIFY(!room.empty());
        // Before anyone answers, the caller is already in the room named by the invitation and
        // hears the ringback.
        QVERIFY(a.waitUntil("callState", [&](const Json &s) {
            return s.value("room", std::string()) == room && s.value("ringback", false);
        }));

        const std::string answering =
            "/dashboard/voice?room=" + room + "&convId=cd1&incoming=1&callee=Demo";
        QCOMPARE(b.run(Json{{"cmd", "open"}, {"location", answering}}, 30000), QString());
        const auto hears = [](const char *other) {
            // The returned check copies the pointer, since the parameter is gone by the time it
            // runs. The audio list must equal exactly the one name; a state without the field
            // gives null, which never equals an array.
            return [other](const Json &s) {
                return s.value("connected", false) && s.value("audio", Json()) == Json::array({other});
            };
        };
        QVERIFY(b.waitUntil("callState", hears("u-demo")));
        // For the caller, hearing the other is not enough: ringback and calling must have ended
        // too. Both fall back to true, so a state lacking them does not pass.
        const std::optional<Json> caller = a.waitUntil("callState", [&](const Json &s) {
            return hears("u-other")(s) && !s.value("ringback", true) && !s.value("calling", true);
        });
        QVERIFY2(caller, a.events("callState").isEmpty() ? "none" : a.events("callState").last().dump().c_str());

        QCOMPARE(b.run(Json{{"cmd", "callSend"}, {"payload", {{"type", "note"}, {"n", 1}}}}), QString());
        QVERIFY(a.waitFor("data", "from", "u-other"));

        // Room chat: the caller's message reaches the other through the service's packet with
        // the caller's name, and the caller's own copy is confirmed once (answer and packet).
        QCOMPARE(a.run(Json{{"cmd", "chatSend"}, {"text", "Hello over there"}}), QString());
        QCOMPARE(a.events("chatSent").last().value("ok", false), true);
        // The fallback of 0 separates a packet without a "from" field from one whose sender is
        // null; only the latter counts as the service's.
        const auto chatPacket = [](const Json &l) {
            return l.value("from", Json(0)).is_null() &&
                   l.value("payload", std::string()).find("chat_message") != std::string::npos;
        };
        QVERIFY(b.waitUntil("data", chatPacket));
        // The caller gets the packet for its own message as well. Waiting for it here makes the
        // later check for a single copy meaningful, because by then both the answer and the packet
        // have come in.
        QVERIFY(a.waitUntil("data", chatPacket));
        const std::optional<Json> received = b.waitUntil("callState", [](const Json &s) {
            const Json chat = s.value("chat", Json::array());
            return chat.size() == 1 && chat[0].value("text", std::string()) == "Hello over there" &&
                   !chat[0].value("own", true);
        });
        QVERIFY(received);
        // Asks for a fresh state, so that the last "callState" event read next is not one from
        // before the packet.
        QCOMPARE(a.run(Json{{"cmd", "state"}}), QString());
        const Json ownChat = a.events("callState").last().value("chat", Json::array());
        QCOMPARE(int(ownChat.size()), 1);
        QVERIFY(ownChat[0].value("own", false) && !ownChat[0].value("failed", true));
        // A string id, together with "failed" being false, is what marks the caller's copy as
        // confirmed; a missing id gives null and fails.
        QVERIFY(ownChat[0].value("msgId", Json()).is_string());
        const std::string senderName = ownChat[0].value("name", std::string());
        QVERIFY(!senderName.empty());
        QCOMPARE(received->at("chat")[0].value("name", std::string()), senderName);
        const auto chatAsksSince = [&](int seq) {
            const Json requests =
                call("GET", u"/__control/room-chat"_qs, nullptr).body.value("requests", Json::array());
            for (const Json &r : requests)
                if (r.value("method", std::string()) == "GET" &&
                    r.value("room", std::string()) == room && r.value("since", Json()) == Json(seq))
                    return true;
            return false;
        };
        // Shown to be absent before the drop, so that finding such a request afterwards can be put
        // down to the rejoin. One message has been sent so far, hence sequence number 1.
        QVERIFY(!chatAsksSince(1));

        // The hub drops the caller: a beep, then the same room again.
        const auto joins = [&] {
            int n = 0;
            for (const Json &r : m_standIn.requests(0))
                if (r.value("path", std::string()) == "/voice/rooms/" + room + "/join")
                    ++n;
            return n;
        };
        // The path does not tell who joined, so the count includes both clients and only the
        // difference says anything: with 2 joins before the drop, 3 are expected after it.
        const int joinsBefore = joins();
        call("POST", u"/__control/media/drop"_qs, Json{{"room", room}, {"identity", "u-demo"}});
        QVERIFY(a.waitFor("log", "line", "[VoiceCall] reconnect beep"));
        QVERIFY(a.waitUntil("callState", [](const Json &s) { return s.value("reconnecting", false); }));
        QTRY_VERIFY_WITH_TIMEOUT(joins() == joinsBefore + 1, 20000);
        QVERIFY(a.waitUntil("callState", [&](const Json &s) {
            return !s.value("reconnecting", true) && hears("u-other")(s);
        }));
        // The chat catches up from the last sequence number it saw.
        QTRY_VERIFY_WITH_TIMEOUT(chatAsksSince(1), 20000);

        QCOMPARE(a.run(Json{{"cmd", "hangup"}}), QString());
        // The fallbacks, true and -1, keep a state without these fields from passing as a closed
        // screen with no lines.
        QVERIFY(a.waitUntil("callState", [](const Json &s) {
            return !s.value("screen", true) && s.value("lines", -1) == 0;
        }));
        // b gets no command of its own here; the caller's hang-up has to end its call too.
        QVERIFY(b.waitUntil("callState", [](const Json &s) {
            return !s.value("screen", true) && s.value("lines", -1) == 0;
        }, 30000));
        // The caller's screen closes before its socket event and its report reach the service.
        const auto ended = [&] {
            int n = 0;
            for (const Json &e : call("GET", u"/__control/socket-events"_qs, nullptr).body)
                if (e.value("event", std::string()) == "call_ended" &&
                    e.value("userId", std::string()) == "u-demo")
                    ++n;
            return n;
        };
        // The caller reported its end once (the other side reports its own).
        const auto posts = [&] {
            int n = 0;
            // The request is attributed by looking for the caller's access token in its headers,
            // which leaves out the other side's report to the same path.
            for (const Json &r : m_standIn.requests(0))
                if (r.value("path", std::string()) == "/messenger/call-ended" &&
                    dumpJson(r.value("headers", Json::object())).contains(toQString(callerToken)))
                    ++n;
            return n;
        };
        QTRY_COMPARE_WITH_TIMEOUT(ended(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(posts(), 1, 10000);
        // Counted again after waiting for the report: a duplicate event that came in meanwhile
        // would make it 2.
        QCOMPARE(ended(), 1);
        QVERIFY(a.events("error").isEmpty());
        QVERIFY(b.events("error").isEmpty());
    }

    // The caller's in-call assistant is asked by the service to write into the room chat:
    // the other client reads it in its own chat, and the answer's audio plays only here.
    void assistantWritesIntoTheRoomChat()
    {
        m_standIn.reset(0);
        const auto call = [&](const QByteArray &method, const QString &path, const Json &body) {
            return m_standIn.call(0, method, path, body);
        };
        call("POST", u"/__control/messenger/seed-conversation"_qs,
             Json{{"conversationId", "cd1"}, {"userId", "u-demo"}, {"otherUserId", "u-other"}, {"count", 0}});
        // Scripts the model's side before the assistant starts. The client's "session.update" is
        // answered with a call of send_room_chat, whose arguments are JSON inside a string. The
        // second step waits for the output of that same call id, "c1", and then sends the spoken
        // answer.
        call("POST", u"/__control/realtime/script"_qs,
             Json{{"steps",
                   Json::array({Json{{"on", "session.update"},
                                     {"send", Json::array({Json{{"type", "response.function_call_arguments.done"},
                                                                {"name", "send_room_chat"},
                                                                {"call_id", "c1"},
                                                                {"arguments", "{\"text\":\"Gate code 4711\"}"}}})}},
                                Json{{"on", Json{{"output", "c1"}}},
                                     {"send", Json::array({Json{{"tone", Json{{"ms", 300}, {"deltas", 3}}}},
                                                           Json{{"type", "response.audio.done"}}})}}})}});
        const auto client = [&](const char *user, double toneHz) {
            const auto tokens = call("POST", u"/__control/auth/session"_qs, Json{{"userId", user}});
            return Json{{"cmd", "client"},
                        {"base", toStd(m_standIn.baseUrl(0).toString())},
                        {"userId", user},
                        {"access", tokens.body.value("accessToken", std::string())},
                        {"refresh", tokens.body.value("refreshToken", std::string())},
                        {"toneHz", toneHz}};
        };
        CallPeer a, b;
        QCOMPARE(a.run(client("u-demo", 1000), 60000), QString());
        QCOMPARE(b.run(client("u-other", 440), 60000), QString());
        QCOMPARE(a.run(Json{{"cmd", "open"},
                            {"location", "/dashboard/voice?outgoing=1&convId=cd1&calleeId=u-other&callee=Olga"}},
                       30000),
                 QString());
        const std::optional<Json> invite = b.waitFor("invite");
        QVERIFY(invite);
        const std::string room = invite->at("payload").value("roomName", std::string());
        QCOMPARE(b.run(Json{{"cmd", "open"},
                            {"location", "/dashboard/voice?room=" + room + "&convId=cd1&incoming=1&callee=Demo"}},
                       30000),
                 QString());
        // The call must be up with the other side audible before the assistant is started in it.
        QVERIFY(a.waitUntil("callState", [](const Json &s) {
            return s.value("connected", false) && s.value("audio", Json()) == Json::array({"u-other"});
        }));

        QCOMPARE(a.run(Json{{"cmd", "assistant"}}), QString());
        const auto chatHas = [](CallPeer &peer, const char *text) {
            return QTest::qWaitFor(
                [&] {
                    // Each attempt requests a new state and reads the latest one. A failed command
                    // or a missing state counts as "not yet", so polling goes on until the time
                    // runs out.
                    if (!peer.run(Json{{"cmd", "state"}}).isEmpty() || peer.events("callState").isEmpty())
                        return false;
                    for (const Json &m : peer.events("callState").last().value("chat", Json::array()))
                        if (m.value("text", std::string()) == text)
                            return true;
                    return false;
                },
                20000);
        };
        QVERIFY(chatHas(b, "Gate code 4711"));
        QVERIFY(chatHas(a, "Gate code 4711"));
        // The model heard the result and went on.
        const Json connections = call("GET", u"/__control/realtime/connections"_qs, nullptr).body;
        // Only a was told to start an assistant, so one connection also shows that b opened none.
        QCOMPARE(int(connections.size()), 1);
        QStringList types;
        for (const Json &e : connections[0]["events"])
            types << toQString(e.value("type", std::string()));
        // Sending the function's output does not by itself make the model speak; the client has to
        // request a further response, and this is that request.
        QVERIFY2(types.contains(u"response.create"_qs), qPrintable(types.join(u',')));
        // The order is kept from the recorded events: the session is configured before anything
        // else is sent.
        QCOMPARE(types.first(), u"session.update"_qs);
        QVERIFY(a.events("error").isEmpty());
        QVERIFY(b.events("error").isEmpty());
    }
};

// The class has Q_OBJECT and lives in a .cpp, so the generated .moc has to be included below,
// after its definition.
ORVEL_TEST(TstCallPeers)
#include "tst_call_peers.moc"
