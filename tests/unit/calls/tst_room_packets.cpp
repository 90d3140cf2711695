/*
 * Checks how recording and chat packets travel over a media room's data channel: how outgoing
 * packets get their ids and their second, legacy form, and which incoming packets reach a handler.
 * The fixture joins a real RoomPacketRouter to a fake room. Incoming bytes go in through receive()
 * and each handler that runs adds a short line to `handled`; outgoing packets are read back from
 * the fake room by sent(). The flags `transcription` and `initiator` steer the router in mid-test,
 * because it asks for them through callbacks.
 */
#include "core/media/media_room.h"
#include "core/utils/log_capture.h"
#include "features/voice/presentation/controllers/recording_dialect.h"
#include "features/voice/presentation/controllers/room_packet_router.h"
#include "support/media/fake_room_client.h"
#include "support/test_registry.h"
#include "unit/calls/calls_test_support.h"

#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// A router over a fake room, recording what each handler got.
struct Router
{
    std::shared_ptr<FakeMediaRoom> room =
        std::make_shared<FakeMediaRoom>(RoomOptions{}, FakeMediaRoom::Script{});
    // The fixed prefix makes ids predictable: the first packet sent is "P_0", the next "P_1".
    RoomPacketRouter router{RoomDataPacketIds(u"P"_qs)};
    bool transcription = false;
    bool initiator = false;
    QStringList handled;

    // With `connected` false the room is never connected and so has no local participant, but the
    // router still gets the room and all its handlers.
    explicit Router(bool connected = true)
    {
        if (connected)
            QVERIFY(launch(room->connectRoom(u"wss://x"_qs, u"t"_qs, ConnectOptions{}))->done);
        router.setRoom(room);
        // Both lambdas read the members when called, so a test can flip a flag after construction
        // without setting the router up again.
        router.setForTranscription([this] { return transcription; });
        router.setLocalIsInitiator([this] { return initiator; });
        RoomPacketRouter::Handlers h;
        h.chatMessage = [this](const Json &p, std::function<bool(const QString &)>) {
            handled << u"chat "_qs + stringAt(p, "text").value_or(QString());
        };
        h.consentRequest = [this](const Json &) { handled << u"request"_qs; };
        // The sender is recorded as well, since a consent response is handed over together with
        // the identity it came from.
        h.consentResponse = [this](const QString &s, const Json &) { handled << u"response "_qs + s; };
        h.approved = [this](const Json &) { handled << u"approved"_qs; };
        h.denied = [this](const Json &) { handled << u"denied"_qs; };
        h.deniedLate = [this](const Json &) { handled << u"deniedLate"_qs; };
        h.ended = [this](const Json &) { handled << u"ended"_qs; };
        // Throws before it records anything, so a bad initiatorId leaves `handled` empty and shows
        // what the router does with an exception from a handler.
        h.transcriptionStatus = [this](const Json &p) {
            if (p.contains("initiatorId") && !p["initiatorId"].is_string())
                throw std::runtime_error("bad initiatorId");
            handled << u"transcription"_qs;
        };
        router.setHandlers(h);
    }
    // An empty sender stands for a packet from the service itself; anything else is a
    // participant's identity.
    void receive(const QByteArray &bytes, const QString &sender)
    {
        RoomEvent e;
        e.type = RoomEventType::DataReceived;
        e.data = bytes;
        e.identity = sender;
        router.handleDataReceived(e);
    }
    void receive(const Json &packet, const QString &sender) { receive(dumpJsonBytes(packet), sender); }
    // Parses the bytes of each send in order; the identities they were addressed to stay in the
    // second half of the `room->sent` pairs.
    QList<Json> sent() const
    {
        QList<Json> out;
        for (const auto &s : room->sent)
            out << Json::parse(s.first.toStdString());
        return out;
    }
};

} // namespace

class TstRoomPackets : public QObject
{
    Q_OBJECT
private slots:
    void packetIds()
    {
        RoomDataPacketIds ids;
        // Numbering starts at 0, and reading prefix() in between uses up no number, so the next id
        // ends in "_1".
        QVERIFY(ids.next().endsWith(u"_0"_qs));
        QCOMPARE(ids.prefix().size(), 36);
        QVERIFY(ids.next().endsWith(u"_1"_qs));

        // Seen ids are dropped until the 201st new id empties the filter.
        RoomDataPacketIds filter(u"x"_qs);
        // isDuplicate() also remembers the id it is asked about, so the order of these calls
        // matters: "0" to "199" fill the filter, "new" is the 201st, and after it "0" counts as
        // unseen.
        for (int i = 0; i < 200; ++i)
            QVERIFY(!filter.isDuplicate(QString::number(i)));
        QVERIFY(filter.isDuplicate(u"0"_qs));
        QVERIFY(!filter.isDuplicate(u"new"_qs));
        QVERIFY(!filter.isDuplicate(u"0"_qs));
    }

    void dialect()
    {
        QCOMPARE(RecordingDialect::serverTypeFor(u"recording_ended"_qs), u"srv_rec_ended"_qs);
        QCOMPARE(RecordingDialect::legacyTypeFor(u"srv_rec_consent_response"_qs),
                 u"recording_consent_response"_qs);
        // A late denial has no server form, so the lookup gives nullopt instead of an invented
        // name.
        QCOMPARE(RecordingDialect::serverTypeFor(u"recording_denied_late"_qs), std::nullopt);
        const Json packet{{"type", "srv_rec_denied"}, {"msgId", "m"}, {"initiatorId", "a"}};
        // The twin loses the msgId, which lets it take an id of its own, and gains srvRec. The
        // comparison is on text, so the order of the keys counts too.
        QCOMPARE(dumpJson(*RecordingDialect::twinFor(packet)),
                 u"{\"type\":\"recording_denied\",\"initiatorId\":\"a\",\"srvRec\":true}"_qs);
        QCOMPARE(RecordingDialect::twinFor(Json{{"type", "recording_denied"}}), std::nullopt);
        // A twin is already in legacy form, so it yields no further twin.
        QVERIFY(!RecordingDialect::twinFor(*RecordingDialect::twinFor(packet)));
        // Only the boolean true marks a twin; the text "true" does not.
        QVERIFY(!RecordingDialect::isTwin(Json{{"srvRec", "true"}}));
    }

    // A server-form packet and its twin take consecutive ids, the server form first; during
    // a transcription the legacy form goes out alone.
    void sending()
    {
        Router r;
        // The caller's msgId is overwritten: "theirs" goes out as "P_0".
        r.router.broadcastData(Json{{"type", "hello"}, {"msgId", "theirs"}});
        r.router.broadcastRecordingData(Json{{"type", "recording_ended"}, {"initiatorId", "me"}});
        r.transcription = true;
        r.router.sendRecordingDataTo({u"b"_qs, u"c"_qs},
                                     Json{{"type", "recording_consent_request"}});
        const QList<Json> sent = r.sent();
        // One packet for the plain broadcast, two for the recording broadcast and one during the
        // transcription make four.
        QCOMPARE(sent.size(), 4);
        QCOMPARE(dumpJson(sent[0]["msgId"]), u"\"P_0\""_qs);
        QCOMPARE(dumpJson(sent[1]["type"]), u"\"srv_rec_ended\""_qs);
        QCOMPARE(dumpJson(sent[1]["msgId"]), u"\"P_1\""_qs);
        QCOMPARE(dumpJson(sent[2]["type"]), u"\"recording_ended\""_qs);
        QCOMPARE(dumpJson(sent[2]["msgId"]), u"\"P_2\""_qs);
        QCOMPARE(dumpJson(sent[2]["srvRec"]), u"true"_qs);
        QCOMPARE(dumpJson(sent[3]["type"]), u"\"recording_consent_request\""_qs);
        // An empty identity list means the packet went to everybody.
        QCOMPARE(r.room->sent[0].second, QStringList());
        QCOMPARE(r.room->sent[3].second, (QStringList{u"b"_qs, u"c"_qs}));

        // Without a local participant a send to identities spends an id, a broadcast does not.
        Router off(/*connected=*/false);
        off.router.broadcastData(Json{{"type", "a"}});
        off.router.sendDataTo({u"b"_qs}, Json{{"type", "a"}});
        QVERIFY(off.room->sent.isEmpty());
        // The broadcast took no id and the addressed send took "P_0", so "P_1" is next.
        QCOMPARE(off.router.ids().next(), u"P_1"_qs);
    }

    void receiving_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QStringList>("handled");
        QTest::addColumn<bool>("parseError");
        auto j = [](const Json &p) { return dumpJsonBytes(p); };
        QTest::newRow("server form") << j({{"type", "srv_rec_ended"}, {"initiatorId", "b"}})
                                     << u"b"_qs << QStringList{u"ended"_qs} << false;
        // The server form of the same message is handled already, so handling the marked legacy
        // copy as well would run the handler twice.
        QTest::newRow("twin dropped")
            << j({{"type", "recording_ended"}, {"initiatorId", "b"}, {"srvRec", true}}) << u"b"_qs
            << QStringList{} << false;
        QTest::newRow("srvRec as text")
            << j({{"type", "recording_ended"}, {"initiatorId", "b"}, {"srvRec", "true"}})
            << u"b"_qs << QStringList{u"ended"_qs} << false;
        QTest::newRow("response") << j({{"type", "srv_rec_consent_response"}, {"accepted", true}})
                                  << u"b"_qs << QStringList{u"response b"_qs} << false;
        QTest::newRow("recording_status") << j({{"type", "recording_status"}}) << u"b"_qs
                                          << QStringList{} << false;
        QTest::newRow("bad utf-8") << QByteArray("{\"type\":\"chat_message\",\"text\":\"\xff\"}")
                                   << QString() << QStringList{} << true;
        // Valid JSON that is not an object is logged as a parse error, whereas an object with a
        // missing or non-text type is ignored without a log line.
        QTest::newRow("array") << QByteArray("[1,2]") << QString() << QStringList{} << true;
        QTest::newRow("not json") << QByteArray("{nope") << QString() << QStringList{} << true;
        QTest::newRow("type not text") << j({{"type", 5}}) << QString() << QStringList{} << false;
        QTest::newRow("no type") << j({{"msgId", "x"}}) << QString() << QStringList{} << false;
        // The handler's exception is caught by the router and logged under the same prefix as
        // malformed input.
        QTest::newRow("handler meets a bad field")
            << j({{"type", "transcription_status"}, {"initiatorId", 3}}) << QString()
            << QStringList{} << true;
        // Who may say what: the service's chat, the recorder's status, the initiator's own
        // recording packets.
        QTest::newRow("chat from the service") << j({{"type", "chat_message"}, {"text", "hi"}})
                                               << QString() << QStringList{u"chat hi"_qs} << false;
        QTest::newRow("chat from a participant") << j({{"type", "chat_message"}, {"text", "hi"}})
                                                 << u"b"_qs << QStringList{} << false;
        QTest::newRow("status from the recorder")
            << j({{"type", "transcription_status"}, {"active", true}}) << u"meeting-recorder"_qs
            << QStringList{u"transcription"_qs} << false;
        QTest::newRow("status from a participant")
            << j({{"type", "transcription_status"}, {"active", true}}) << u"b"_qs << QStringList{}
            << false;
        // The sender "b" names "c" as initiator, and the mismatch drops the packet.
        QTest::newRow("request for somebody else")
            << j({{"type", "srv_rec_consent_request"}, {"initiatorId", "c"}}) << u"b"_qs
            << QStringList{} << false;
        // An empty sender is required for chat but does not pass here, because it does not equal
        // the initiator "c".
        QTest::newRow("approved without sender")
            << j({{"type", "recording_approved"}, {"initiatorId", "c"}}) << QString()
            << QStringList{} << false;
        QTest::newRow("late denial by its initiator")
            << j({{"type", "recording_denied_late"}, {"initiatorId", "c"}}) << u"c"_qs
            << QStringList{u"deniedLate"_qs} << false;
    }
    void receiving()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, sender);
        QFETCH(QStringList, handled);
        QFETCH(bool, parseError);
        // Has to exist before the packet is received, or the log line would be missed.
        LogCapture logs;
        Router r;
        r.receive(payload, sender);
        QCOMPARE(r.handled, handled);
        QCOMPARE(logs.startingWith(u"[VoiceCall] DataReceived parse error: "_qs).size(),
                 parseError ? 1 : 0);
    }

    // The same packet twice is handled once; the screen going away stops all handling; while
    // this client runs the recording nobody else can end or deny it.
    void duplicatesAndState()
    {
        Router r;
        const Json ended{{"type", "recording_ended"}, {"initiatorId", "b"}, {"msgId", "m1"}};
        r.receive(ended, u"b"_qs);
        r.receive(ended, u"b"_qs);
        QCOMPARE(r.handled, QStringList{u"ended"_qs});

        r.initiator = true;
        // These packets carry no msgId, so it is the initiator flag and not the duplicate filter
        // that stops the end and the denial; a consent request still gets through.
        r.receive(Json{{"type", "recording_ended"}, {"initiatorId", "b"}}, u"b"_qs);
        r.receive(Json{{"type", "srv_rec_denied"}, {"initiatorId", "b"}}, u"b"_qs);
        r.receive(Json{{"type", "srv_rec_consent_request"}, {"initiatorId", "b"}}, u"b"_qs);
        QCOMPARE(r.handled, (QStringList{u"ended"_qs, u"request"_qs}));

        bool alive = false;
        r.router.setAlive([&] { return alive; });
        // The same request was handled a moment ago, so only the alive check can account for the
        // count staying at 2.
        r.receive(Json{{"type", "srv_rec_consent_request"}, {"initiatorId", "b"}}, u"b"_qs);
        QCOMPARE(r.handled.size(), 2);
    }
};

ORVEL_TEST(TstRoomPackets)
#include "tst_room_packets.moc"
