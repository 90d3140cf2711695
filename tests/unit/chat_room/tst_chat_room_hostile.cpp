#include "support/quick_find.h"
#include "core/api/media_hosts.h"
#include "core/platform/data_protector.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage.h"
#include "core/url_scheme/app_links_source.h"
#include "core/utils/outside_text.h"
#include "e2e/startup_test_support.h"
#include "features/messenger/data/messenger_cache_service.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"
#include "features/messenger/presentation/chat_room/chat_room_controller.h"
#include "features/messenger/presentation/chat_room/chat_room_tools.h"
#include "support/loop_probe.h"
#include "support/test_registry.h"
#include "unit/chat_room/hostile_room.h"

#include <QQuickStyle>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// The bound is on the window thread's own work in one turn (its CPU time, which a loaded
// machine does not stretch as it stretches wall time) and generous, since the fault it
// catches froze the window for over a minute. Speed itself is measured in
// bench_hostile_content.
constexpr qint64 kFrozenMs = 2000;

// Counts the connections a listener gets; answers each with a tiny picture-less 200.
class CountingListener
{
public:
    explicit CountingListener(const QHostAddress &address)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++connections;
                // The request line may come in more than one read.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->canReadLine())
                        return;
                    requests << QString::fromLatin1(socket->readLine()).trimmed();
                    socket->readAll();
                    socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        listening = m_server.listen(address);
    }
    quint16 port() const { return m_server.serverPort(); }

    bool listening = false;
    int connections = 0;
    QStringList requests;

private:
    QTcpServer m_server;
};

} // namespace

// What other people send into an open room cannot freeze, crash or steer the client: an 8 MB
// text and a call invitation nested 200,000 deep leave the window answering, a long cached
// text opens without a stall, and pictures on other hosts wait for a click (never loading
// from a local address).
class TstChatRoomHostile : public QObject
{
    Q_OBJECT
    StandIn m_standIn;
    HostileRoom m_room{m_standIn};
    ClientDriver &m_ui = m_room.ui;

    Router &router() { return m_ui.router(); }
    QQuickItem *find(const QString &name) { return m_ui.find(name); }
    QQuickWindow *window() { return m_ui.window(); }

    void screenshot(const QString &name)
    {
        QTest::qWait(300); // the sheet's entrance
        QVERIFY(window()->grabWindow().save(artifactPath(name + QStringLiteral(".png"))));
    }
    void click(QQuickItem *item)
    {
        QVERIFY(item);
        clickAtCentre(window(), item);
    }

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    void init() { m_standIn.reset(0); }
    void cleanup()
    {
        m_ui.reset();
        MediaHosts::instance().reset();
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    // With the room open: an 8 MB text shows its start with a way to read the rest in pieces,
    // and a call invitation nested 200,000 deep is drawn as a line; the window answers all
    // along and the client lives.
    void hugeTextAndDeepInvitation()
    {
        m_room.seed();
        m_room.startSignedIn();
        m_room.openRoom(QStringLiteral("dm-1-4"));
        const QString text = words(8 * 1000 * 1000);
        const QByteArray bigPush = dumpJsonBytes(emitToU1(pushedMessage("big-1", text)));
        const QByteArray invitePush = dumpJsonBytes(emitToU1(deepInvitation(200000)));
        const int pieces = textPieceCount(text);
        const QString firstPiece = textPiece(text, 0);
        const QString secondPiece = textPiece(text, 1);
        LoopProbe probe;

        m_room.push(bigPush);
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("message_big-1")), 20000);
        QQuickItem *row = find(QStringLiteral("message_big-1"));
        QQuickItem *shown = shownWithin(row, QStringLiteral("messageText"));
        QVERIFY(shown);
        QVERIFY(shown->property("text").toString().size() <= kBubbleTextUnits);
        QTRY_VERIFY(shownWithin(row, QStringLiteral("readWholeText")));
        const QList<MessageEntity> held =
            m_ui.registry().get<MessengerBloc>().state().messages.value(QStringLiteral("dm-1"));
        QVERIFY(std::any_of(held.cbegin(), held.cend(),
                            [&](const MessageEntity &m) { return m.content == text; }));

        m_room.push(invitePush);
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("message_call_invite_r")), 20000);

        // The rest opens piece by piece.
        auto *controller = find(QStringLiteral("chatRoomScreen"))->property("viewModel").value<ChatRoomController *>();
        QVERIFY(controller && controller->tools());
        QSignalSpy asked(controller->tools(), &ChatRoomTools::wholeTextRequested);
        // The bubble is taller than the list: scroll its link into the middle, as a user would.
        QQuickItem *link = shownWithin(row, QStringLiteral("readWholeText"));
        QQuickItem *list = find(QStringLiteral("messageList"));
        QVERIFY(link && list);
        const qreal offset = link->mapToItem(list, QPointF(0, link->height() / 2)).y() - list->height() / 2;
        list->setProperty("contentY", list->property("contentY").toReal() + offset);
        QTRY_VERIFY(qAbs(link->mapToItem(list, QPointF(0, link->height() / 2)).y() - list->height() / 2) < list->height() / 2);
        click(link);
        QTRY_COMPARE(asked.count(), 1);
        // The sheet is a popup: its items live in the window's overlay once it opens.
        QTRY_VERIFY(find(QStringLiteral("longTextPart")) && find(QStringLiteral("longTextPart"))->isVisible());
        QQuickItem *part = find(QStringLiteral("longTextPart"));
        QTRY_COMPARE(part->property("text").toString(), QStringLiteral("Part 1 of %1").arg(pieces));
        QCOMPARE(find(QStringLiteral("longTextPiece"))->property("text").toString(), firstPiece);
        click(find(QStringLiteral("longTextNext")));
        QTRY_COMPARE(part->property("text").toString(), QStringLiteral("Part 2 of %1").arg(pieces));
        QCOMPARE(find(QStringLiteral("longTextPiece"))->property("text").toString(), secondPiece);
        screenshot(QStringLiteral("chat_room_long_text_sheet"));

        qInfo("longest event-loop gap with the room open: %lld ms, longest work in one turn %.0f ms",
              probe.longestGapMs(), probe.longestWorkMs());
        QVERIFY2(probe.longestWorkMs() < kFrozenMs, qPrintable(QString::number(probe.longestWorkMs())));
    }

    // After a restart the conversation's cache holds what the last run stored of that text:
    // opening the room shows it (cut) without a stall.
    void cachedHugeTextOpensWithoutStall()
    {
        m_room.seed();
        m_room.startSignedIn([](BoxStore &boxes) {
            MessengerCacheService cache(boxes);
            cache.appendMessage(QStringLiteral("dm-1"),
                                pushedMessage("big-1", words(8 * 1000 * 1000)));
        });
        // The service's page comes late, so the cached list is what opens.
        m_standIn.delay(0, 3000, 1, QStringLiteral("/messenger/conversations/dm-1/messages"));
        LoopProbe probe;
        m_room.openRoom(QStringLiteral("big-1"));
        QQuickItem *shown = shownWithin(find(QStringLiteral("message_big-1")), QStringLiteral("messageText"));
        QVERIFY(shown);
        QCOMPARE(shown->property("text").toString().size(), kBubbleTextUnits);
        qInfo("longest event-loop gap while opening the cached room: %lld ms, longest work in one turn %.0f ms",
              probe.longestGapMs(), probe.longestWorkMs());
        QVERIFY2(probe.longestWorkMs() < kFrozenMs, qPrintable(QString::number(probe.longestWorkMs())));
    }

    // A picture on another host loads only after a click on it, then from the address checked
    // at the click; one on a local address never does, click or not.
    void foreignPicturesWaitForAClick()
    {
        CountingListener loopback(QHostAddress::LocalHost);
        // 127.0.0.2 plays a public host: the judge calls only it public.
        CountingListener foreign(QHostAddress(QStringLiteral("127.0.0.2")));
        QVERIFY(loopback.listening && foreign.listening);
        MediaHosts::instance().setLocalAddressJudge([](const QHostAddress &a) {
            return a != QHostAddress(QStringLiteral("127.0.0.2")) && isLocalNetworkAddress(a);
        });
        MediaHosts::instance().setResolver([](const QString &host, QObject *,
                                              std::function<void(QList<QHostAddress>)> done) {
            done(host == u"pics.example" ? QList<QHostAddress>{QHostAddress("127.0.0.2")}
                                         : QList<QHostAddress>{});
        });
        m_room.seed();
        m_room.startSignedIn();
        m_room.openRoom(QStringLiteral("dm-1-4"));

        Json foreignPicture = pushedMessage("pic-foreign", QString());
        foreignPicture["fileUrl"] = toStd(QStringLiteral("http://pics.example:%1/a.png").arg(foreign.port()));
        foreignPicture["fileType"] = "image";
        Json localPicture = pushedMessage("pic-local", QString());
        localPicture["fileUrl"] = toStd(QStringLiteral("http://127.0.0.1:%1/track.png").arg(loopback.port()));
        localPicture["fileType"] = "image";
        m_room.push(foreignPicture);
        m_room.push(localPicture);
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("message_pic-local")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("message_pic-foreign")), 15000);
        QQuickItem *foreignBox = shownWithin(find(QStringLiteral("message_pic-foreign")), QStringLiteral("messageImage"));
        QQuickItem *localBox = shownWithin(find(QStringLiteral("message_pic-local")), QStringLiteral("messageImage"));
        QVERIFY(foreignBox && localBox);
        QTRY_COMPARE(shownWithin(foreignBox, QStringLiteral("pictureHold"))->property("text").toString(),
                     QStringLiteral("Load the picture from pics.example"));
        QCOMPARE(shownWithin(localBox, QStringLiteral("pictureHold"))->property("text").toString(),
                 QStringLiteral("This picture is on a local network address and is not loaded"));

        screenshot(QStringLiteral("chat_room_pictures_held"));
        click(localBox);
        click(foreignBox);
        QTRY_VERIFY_WITH_TIMEOUT(!foreign.requests.isEmpty(), 10000);
        QVERIFY2(foreign.requests.value(0).startsWith(u"GET /a.png "), qPrintable(foreign.requests.join('|')));
        QTRY_VERIFY(!shownWithin(foreignBox, QStringLiteral("pictureHold")));
        // The local click was handled before the foreign one, whose request has arrived.
        QCOMPARE(loopback.connections, 0);
        QVERIFY(shownWithin(localBox, QStringLiteral("pictureHold")));
    }
};

ORVEL_TEST(TstChatRoomHostile)
#include "tst_chat_room_hostile.moc"
