/*
 * Exercises the outbound-listen path and the contact-key fetch of a chat room against in-memory
 * fakes for messenger, realtime, clock and media rooms. A JSON push emitted on the realtime fake
 * reaches an open ChatRoomController, which hands out an OutboundListenSession through its signal;
 * nothing is joined until start() is called on that session. The later tests build sessions
 * directly, so connection timing and address checks run without a controller. The fakes are shared
 * by the whole class and reset by init() before every data row.
 */
#include "features/messenger/presentation/chat_room/chat_room_controller.h"
#include "features/messenger/presentation/chat_room/outbound_listen.h"
#include "l10n/localization.h"
#include "support/fake_clock.h"
#include "support/media/fake_room_client.h"
#include "support/test_registry.h"
#include "unit/chat_room/chat_room_fakes.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

const QString kListenRoom = QStringLiteral("c1");

// The other user is filled in for every type, groups included, so the "group" row of contactKeys
// differs from "direct" by the type alone.
ConversationEntity conversation(const QString &type)
{
    ConversationEntity c{.id = kListenRoom, .participantIds = {QStringLiteral("me"), QStringLiteral("u2")}};
    c.type = type;
    c.otherUserId = QStringLiteral("u2");
    return c;
}

} // namespace

// What a room does besides its messages when it opens: the outbound-listen offers it shows and
// the mesh contact keys it fetches for a direct chat.
class TstChatRoomListen : public QObject
{
    Q_OBJECT

    FakeClock m_clock;
    // The controller gets plain pointers to these fakes, so they must outlive it; each test keeps
    // its controller in a local that dies first.
    FakeRoomMessenger m_messenger;
    FakeRoomRealtime m_realtime;
    FakeRoomClient m_rooms;
    QStringList m_keyFetches;
    bool m_keysFail = false;

    // Without withKeys the fetchContactKeys dependency stays unset, which stands for a platform
    // that has no key sync.
    std::unique_ptr<ChatRoomController> room(bool withKeys = true)
    {
        ChatRoomController::Deps d;
        d.messenger = &m_messenger;
        d.realtime = &m_realtime;
        d.clock = &m_clock;
        d.rooms = &m_rooms;
        d.mediaBaseUrl = [] { return QStringLiteral("https://media.test"); };
        if (withKeys)
            d.fetchContactKeys = [this](QString userId) -> QCoro::Task<> {
                // Recorded before the throw, so a failing fetch still counts as one: the "direct,
                // failing" row expects u2 too.
                m_keyFetches << userId;
                if (m_keysFail)
                    throw std::runtime_error("no mesh");
                // Makes the lambda a coroutine, so the exception above is kept in the task and
                // reaches whoever awaits it instead of leaving the call itself.
                co_return;
            };
        return std::make_unique<ChatRoomController>(std::move(d), ChatRoomController::Params{kListenRoom});
    }

private slots:
    void initTestCase() { Localization::instance().setLocaleName(QStringLiteral("en")); }
    // Qt Test runs this before each row as well as each test, so the room counts and key fetches
    // compared below belong to one row only.
    void init()
    {
        m_messenger.current = MessengerState{};
        m_messenger.current.currentUserId = QStringLiteral("me");
        m_messenger.current.conversations = {conversation(QStringLiteral("DIRECT"))};
        m_rooms.rooms.clear();
        m_rooms.next = FakeMediaRoom::Script{};
        m_keyFetches.clear();
        m_keysFail = false;
    }

    // Only offers with both a token and an address raise the sheet, and only while open.
    void offersNeedTokenAndAddress_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("shown");
        QTest::newRow("complete") << R"({"businessName":"Acme","token":"t","wsUrl":"wss://m"})" << true;
        QTest::newRow("no business") << R"({"token":"t","wsUrl":"wss://m"})" << true;
        QTest::newRow("no token") << R"({"wsUrl":"wss://m"})" << false;
        QTest::newRow("empty address") << R"({"token":"t","wsUrl":""})" << false;
        // The key is present but holds a number: a token has to be a JSON string to count.
        QTest::newRow("token not text") << R"({"token":5,"wsUrl":"wss://m"})" << false;
        QTest::newRow("not a map") << R"(["t","wss://m"])" << false;
    }
    // The same payload is sent before open, while open and after close. The spy's count is
    // cumulative, so a complete offer gives 0, 1, 1 and a rejected one 0, 0, 0. The counts are
    // read straight after each emit, so the offer must be raised within the emit.
    void offersNeedTokenAndAddress()
    {
        QFETCH(QString, payload);
        QFETCH(bool, shown);
        auto r = room();
        QSignalSpy offers(r.get(), &ChatRoomController::outboundListenRequested);
        emit m_realtime.outboundListen(Json::parse(payload.toStdString()));
        QCOMPARE(offers.size(), 0); // not open yet
        r->open();
        emit m_realtime.outboundListen(Json::parse(payload.toStdString()));
        QCOMPARE(offers.size(), shown ? 1 : 0);
        r->close();
        emit m_realtime.outboundListen(Json::parse(payload.toStdString()));
        QCOMPARE(offers.size(), shown ? 1 : 0);
    }

    // The session joins with the push's address and token, publishing nothing; connecting,
    // then listening; closing leaves the room.
    void listening()
    {
        auto r = room();
        r->open();
        QSignalSpy offers(r.get(), &ChatRoomController::outboundListenRequested);
        emit m_realtime.outboundListen(Json{{"businessName", "Acme"}, {"token", "tok"}, {"wsUrl", "wss://media.test"}});
        auto *session = offers.at(0).at(0).value<OutboundListenSession *>();
        QVERIFY(session);
        QCOMPARE(session->businessName(), u"Acme");
        // A session reports connecting from its creation, before start(); that is why other tests
        // can wait for connecting() to turn false as the end of an attempt.
        QVERIFY(session->connecting());
        session->start();
        QTRY_VERIFY(session->listening());
        FakeMediaRoom *media = m_rooms.last();
        // Index 0 also checks the order: connecting is the first call made on the room.
        QCOMPARE(media->calls.value(0), u"connect wss://media.test");
        QCOMPARE(media->lastToken, u"tok");
        QVERIFY(media->lastConnectOptions->autoSubscribe);
        session->close();
        QTRY_VERIFY(media->calls.contains(u"disconnect"));
    }

    // Closed while connecting: the room is left as soon as it connected. A failed connection
    // shows its error.
    void closedWhileConnectingAndFailure()
    {
        // Holds the connection half done so that close() falls in the middle of it; the disconnect
        // is awaited only after releaseConnect() lets the connect finish.
        m_rooms.next.holdConnect = true;
        OutboundListenSession early(m_rooms, {QString(), QStringLiteral("t"), QStringLiteral("wss://a.test")},
                                    QStringLiteral("https://a.test"));
        early.start();
        QTRY_VERIFY(m_rooms.last());
        early.close();
        m_rooms.last()->releaseConnect();
        QTRY_VERIFY(m_rooms.last()->calls.contains(u"disconnect"));

        // A fresh script drops holdConnect; left set, the next connection would hang instead of
        // being refused.
        m_rooms.next = FakeMediaRoom::Script{};
        m_rooms.next.connectError = QStringLiteral("refused");
        // The address shares its host with the media base, so it passes the address check and the
        // failure comes from the connection itself.
        OutboundListenSession failing(m_rooms, {QString(), QStringLiteral("t"), QStringLiteral("wss://b.test/rtc")},
                                      QStringLiteral("https://b.test"));
        failing.start();
        QTRY_VERIFY(!failing.connecting());
        QVERIFY(!failing.listening());
        QVERIFY(failing.errorText().contains(u"refused"));
    }

    // Only the media server's host is joined, over wss (ws only beside a plain-http server);
    // any other address ends in the error state without a connection.
    void listenAddressMustBeTheMediaServers_data()
    {
        QTest::addColumn<QString>("wsUrl");
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("joins");
        QTest::newRow("wss on the host") << "wss://media.test/rtc" << "https://media.test" << true;
        QTest::newRow("other host") << "wss://evil.test" << "https://media.test" << false;
        // The host begins with the allowed name, so comparing by prefix would let it through; the
        // whole host must match.
        QTest::newRow("suffix host") << "wss://media.test.evil.test" << "https://media.test" << false;
        QTest::newRow("ws beside https") << "ws://media.test" << "https://media.test" << false;
        // Ports 7880 and 9000 differ and the row still joins: the host and scheme decide, not the
        // port.
        QTest::newRow("ws beside http") << "ws://localhost:7880" << "http://localhost:9000" << true;
        QTest::newRow("https scheme") << "https://media.test" << "https://media.test" << false;
        // Host and scheme are right here; the user and password in the address are enough to
        // refuse it.
        QTest::newRow("credentials") << "wss://u:p@media.test" << "https://media.test" << false;
        QTest::newRow("no media base") << "wss://media.test" << "" << false;
    }
    void listenAddressMustBeTheMediaServers()
    {
        QFETCH(QString, wsUrl);
        QFETCH(QString, base);
        QFETCH(bool, joins);
        OutboundListenSession session(m_rooms, {QString(), QStringLiteral("t"), wsUrl}, base);
        session.start();
        if (joins) {
            QTRY_VERIFY(session.listening());
            QCOMPARE(m_rooms.rooms.size(), 1);
        } else {
            QTRY_VERIFY(!session.connecting());
            QVERIFY(!session.errorText().isEmpty());
            // No room was even created, so the address is judged before the media client is asked
            // for one.
            QCOMPARE(m_rooms.rooms.size(), 0);
        }
    }

    // A direct chat fetches its other user's mesh keys once at open; a group, or a platform
    // without key sync, fetches nothing; a failure changes nothing.
    void contactKeys_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("withKeys");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QStringList>("fetches");
        QTest::newRow("direct") << "DIRECT" << true << false << QStringList{"u2"};
        QTest::newRow("direct, failing") << "DIRECT" << true << true << QStringList{"u2"};
        QTest::newRow("group") << "GROUP" << true << false << QStringList{};
        QTest::newRow("no key sync") << "DIRECT" << false << false << QStringList{};
    }
    void contactKeys()
    {
        QFETCH(QString, type);
        QFETCH(bool, withKeys);
        QFETCH(bool, fails);
        QFETCH(QStringList, fetches);
        // Replaces the direct chat set by init(), and must come before open(), when the
        // conversation's type decides whether keys are fetched.
        m_messenger.current.conversations = {conversation(type)};
        m_keysFail = fails;
        auto r = room(withKeys);
        r->open();
        QTRY_COMPARE(m_keyFetches, fetches);
        // In the failing row this shows that the exception from the key fetch does not close the
        // room.
        QVERIFY(r->isOpen());
    }
};

ORVEL_TEST(TstChatRoomListen)
#include "tst_chat_room_listen.moc"
