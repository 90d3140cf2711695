#include "core/router/session_lock.h"
#include "core/url_scheme/app_links_source.h"
#include "e2e/signed_in_client.h"
#include "features/messenger/data/messenger_remote_data_source.h"
#include "features/voice/presentation/voice_call_controller.h"
#include "support/quick_find.h"
#include "support/test_registry.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include "support/qml_plugin_import.h"

ORVEL_IMPORT_QML_PLUGIN(OrvelId_AppPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_RouterPlugin)

using namespace orvel;
using namespace orvel::test;

// Public rooms reached by link and the room chat, in the whole client against the stand-in.
class TstRoomChatClient : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    std::unique_ptr<ClientDriver> m_driver;

    // Anything in the window, popups included.
    QObject *findAny(const QString &name)
    {
        QQuickWindow *window = m_driver->window();
        if (QObject *found = findIn(window->contentItem(), name))
            return found;
        // The content item is searched first, so a match there wins; the search from the window
        // itself then reaches objects that are not below the content item.
        return findIn(window, name);
    }
    // A popup that does not exist yet counts as not open, so this can be polled from the start.
    // The opened property turns true once the enter transition has ended.
    bool opened(const QString &popup)
    {
        QObject *p = findAny(popup);
        return p && p->property("opened").toBool();
    }
    // Looks at visible and not at opened, because a popup stays visible while its exit transition
    // runs. During a transition both this and opened() are false, so one is not the negation of
    // the other.
    bool closed(const QString &popup)
    {
        QObject *p = findAny(popup);
        return !p || !p->property("visible").toBool();
    }
    // Sets the property in one go, without key presses and without waiting, so the field must
    // already exist. A failed check returns from this helper alone and marks the test as failed.
    void setText(const QString &field, const QString &text)
    {
        QObject *f = findAny(field);
        QVERIFY2(f, qPrintable(field));
        QVERIFY(f->setProperty("text", text));
    }
    void clickAny(const QString &name)
    {
        // Looked up again at each poll, since the item may be created late. If it does not become
        // visible in time the macro returns before the click, so no null item is clicked.
        QQuickItem *item = nullptr;
        QTRY_VERIFY2_WITH_TIMEOUT((item = qobject_cast<QQuickItem *>(findAny(name))) &&
                                      item->isVisible(),
                                  qPrintable(name), 15000);
        m_driver->click(item);
    }
    // Gives null until the call screen is there, which is why callers assign and test the result
    // inside a polled condition.
    VoiceCallController *call()
    {
        return m_driver->viewModelOf<VoiceCallController>(QStringLiteral("voiceCallScreen"));
    }
    void hangUp()
    {
        // The full button is not shown in every layout, so the compact one is tapped when it is
        // missing.
        m_driver->tap(m_driver->shown(u"callHangUp"_qs) ? u"callHangUp"_qs
                                                       : u"callHangUpCompact"_qs);
    }
    Json chatRequests()
    {
        return m_standIn.call(0, "GET", QStringLiteral("/__control/room-chat")).body["requests"];
    }
    // The arguments of each recorded event with this name, as JSON text; the size of the list
    // tells how often the client sent it.
    QStringList socketEvents(const char *event)
    {
        QStringList out;
        const auto r = m_standIn.call(0, "GET", QStringLiteral("/__control/socket-events"));
        for (const Json &e : r.body)
            if (e.value("event", std::string()) == event)
                out << dumpJson(e["args"]);
        return out;
    }
    Json joins() { return m_standIn.call(0, "GET", QStringLiteral("/__control/rooms/public/joins")).body; }
    // A null password leaves the key out and makes an open room. The room also gets a second
    // participant, so the client does not join an empty call.
    void createRoom(const char *code, const char *password)
    {
        Json room{{"code", code}, {"creatorName", "Olga Other"}, {"title", "Weekly sync"}};
        if (password)
            room["password"] = password;
        control(m_standIn, 0, QStringLiteral("/rooms/public/create"), room);
        // The media room is the public code with a prefix, so TEAMROOM becomes "public-TEAMROOM",
        // the name the tests later expect from roomName().
        control(m_standIn, 0, QStringLiteral("/media/participants"),
                Json{{"room", std::string("public-") + code},
                     {"identity", "u-other"},
                     {"name", "Olga Other"},
                     {"toneHz", 440}});
    }

private slots:
    void initTestCase()
    {
        // Must run before any QML that uses the controls is loaded, as the style cannot be changed
        // after that.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    void cleanup()
    {
        // The client goes first, while the objects below still hold its state. Those are
        // singletons that outlive it, so a start link or a lock left from one test would otherwise
        // reach the next.
        m_driver.reset();
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    // A signed-in member enters a protected public room by its link, chats (own, others' and
    // a refused message), copies the link, searches people to add and sees the AI-twin offer.
    void memberChatsInPublicRoom()
    {
        m_standIn.reset(0);
        createRoom("TEAMROOM", "s3cret");
        m_driver = std::make_unique<ClientDriver>(m_standIn);
        SignIn how;
        how.userId = QStringLiteral("u-demo");
        m_driver->startSignedIn(how);
        // A check that fails inside the driver returns from the driver's function alone, so the
        // test has to stop itself here.
        if (QTest::currentTestFailed())
            return;
        // The shell opens the realtime connection after its first frame; the call screen
        // replaces the shell, so going there sooner would leave the call without live events.
        QTRY_VERIFY_WITH_TIMEOUT(m_driver->registry().get<MessengerRemoteDataSource>().isConnected(),
                                 20000);
        QQuickWindow *window = m_driver->window();
        // Kept so that the size can be restored at the end of the test.
        const QSize wide = window->size();
        window->resize(600, 900);

        m_driver->router().go(u"/room/TEAMROOM"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(opened(QStringLiteral("joinRoomDialog")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QQuickItem *>(findAny(u"joinRoomPassword"_qs))->isVisible(),
                                 5000);
        // The title comes from the room made in createRoom, so the dialog has read the room's
        // details before anyone joins.
        QCOMPARE(findAny(u"joinRoomTitle"_qs)->property("text").toString(), u"Weekly sync"_qs);
        m_driver->screenshots(QStringLiteral("room_join_password"));
        setText(u"joinRoomPassword"_qs, u"s3cret"_qs);
        clickAny(u"joinRoomEnter"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(closed(QStringLiteral("joinRoomDialog")), 10000);

        VoiceCallController *vm = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((vm = call()) && vm->connected(), 20000);
        QCOMPARE(vm->roomName(), u"public-TEAMROOM"_qs);
        // The signed-in user came in through the member join and was not sent down the guest path.
        QCOMPARE(joins()[0].value("kind", std::string()), "join-auth");

        // Somebody else writes while the chat is closed: the unread mark counts it.
        QTRY_VERIFY_WITH_TIMEOUT(chatRequests().size() >= 1, 10000);
        // Sent after the first history request was seen. A message that came with that first page
        // would be put in front as history and would not count as unread.
        control(m_standIn, 0, QStringLiteral("/room-chat/message"),
                Json{{"room", "public-TEAMROOM"}, {"identity", "u-other"}, {"name", "Olga Other"},
                     {"text", "Hello everyone!"}});
        QTRY_COMPARE_WITH_TIMEOUT(vm->chatUnread(), 1, 10000);

        m_driver->tap(u"callChat"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(vm->chatOpen(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(m_driver->shown(u"roomChatPanel"_qs), 20000);
        QCOMPARE(vm->chatUnread(), 0);
        setText(u"roomChatInput"_qs, u"Hi Olga, joining now"_qs);
        m_driver->tap(u"roomChatSend"_qs);
        // Two rows: Olga's message and the own one, which is shown before the service has
        // confirmed it; the next wait is for its id.
        QTRY_COMPARE_WITH_TIMEOUT(vm->chat()->count(), 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(vm->chat()->messages().last().msgId.has_value(), 10000);
        // A refused post shows "Not sent" with its retry.
        control(m_standIn, 0, QStringLiteral("/room-chat/fail-posts"), Json{{"count", 1}});
        // One refusal is set up, so this post fails and the later retry gets through.
        setText(u"roomChatInput"_qs, u"Can you hear me?"_qs);
        m_driver->tap(u"roomChatSend"_qs);
        // The suffix is the row index: row 0 is Olga's, row 1 the confirmed own message and row 2
        // this one.
        QTRY_VERIFY_WITH_TIMEOUT(m_driver->shown(u"roomChatFailed_2"_qs), 10000);
        QCOMPARE(vm->chat()->count(), 3);
        QVERIFY(!vm->chat()->messages().at(1).failed);
        m_driver->screenshots(QStringLiteral("room_chat_panel"));

        // The retry posts the same message again, and it is confirmed once.
        const QString clientMsgId = vm->chat()->clientMsgIdAt(2);
        m_driver->tap(u"roomChatRetry_2"_qs);
        // Both conditions are needed: a retry clears the failed mark at once, before the answer,
        // so the mark alone would end the wait too early.
        QTRY_VERIFY_WITH_TIMEOUT(!vm->chat()->messages().at(2).failed &&
                                     vm->chat()->messages().at(2).msgId.has_value(),
                                 10000);
        QCOMPARE(vm->chat()->count(), 3);
        // The record also holds requests without this clientMsgId, which the loop passes over. The
        // refused post and its retry make two.
        const Json requests = chatRequests();
        int posts = 0;
        for (const Json &r : requests)
            if (r.value("clientMsgId", std::string()) == toStd(clientMsgId))
                ++posts;
        QCOMPARE(posts, 2);
        m_driver->tap(u"roomChatClose"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(!m_driver->shown(u"roomChatPanel"_qs), 20000);

        // The copied link is the primary base, "/room/" and the public code.
        QGuiApplication::clipboard()->clear();
        // The clipboard was emptied just before, so text left there earlier cannot satisfy the
        // comparison.
        m_driver->tap(u"callCopyLink"_qs);
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(),
                                  m_standIn.baseUrl().toString() + u"/room/TEAMROOM"_qs, 5000);

        // Adding people: the sheet searches from two characters.
        m_driver->tap(u"callAddParticipant"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(opened(u"userSearchSheet"_qs), 20000);
        setText(u"userSearchField"_qs, u"a"_qs);
        // No result can be waited for here, so the test gives a search for the single letter time
        // to show up before it checks that none did.
        QTest::qWait(300);
        QVERIFY(vm->userResults().isEmpty());
        setText(u"userSearchField"_qs, u"al"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(!vm->userResults().isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(findAny(u"userSearchResult_0"_qs), 20000);
        m_driver->screenshots(QStringLiteral("room_add_participant"));
        // Closed by calling the popup's own method, since the test picks nobody from the results.
        QMetaObject::invokeMethod(findAny(u"userSearchSheet"_qs), "close");
        QTRY_VERIFY_WITH_TIMEOUT(closed(u"userSearchSheet"_qs), 20000);

        // The AI twin is offered for this room; keeping waiting answers no.
        QCOMPARE(m_standIn.emitEvent(0, u"u-demo"_qs, u"call_ai_twin_offer"_qs,
                                     Json{{"roomName", "public-TEAMROOM"}, {"calleeName", "Olga Other"}}),
                 1);
        QTRY_VERIFY_WITH_TIMEOUT(opened(u"aiTwinOfferSheet"_qs), 10000);
        m_driver->screenshots(QStringLiteral("room_ai_twin_offer"));
        clickAny(u"aiTwinOfferKeepWaiting"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(closed(u"aiTwinOfferSheet"_qs), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!vm->aiTwinOfferOpen(), 20000);

        // Closing the sheet is not enough: the answer has to reach the server, and exactly once.
        QTRY_VERIFY_WITH_TIMEOUT(socketEvents("call_ai_twin_declined").size() == 1, 10000);

        hangUp();
        // Leaving the call route shows that the hang-up was carried through to the router.
        QTRY_VERIFY_WITH_TIMEOUT(!m_driver->router().location().startsWith(u"/dashboard/voice"), 15000);
        window->resize(wide);
    }

    // Signed out, the member join answers 401: the guest name is asked and the guest joins; a
    // wrong password ends on the failure view.
    void guestJoinsSignedOut()
    {
        m_standIn.reset(0);
        // Two rooms in one test: the first is open and lets the guest in, the second has a
        // password the guest gets wrong.
        createRoom("OPENROOM", nullptr);
        createRoom("LOCKED", "s3cret");
        m_driver = std::make_unique<ClientDriver>(m_standIn);
        m_driver->startSignedOut();
        if (QTest::currentTestFailed())
            return;
        m_driver->window()->resize(600, 900);

        m_driver->router().go(u"/room/OPENROOM"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(opened(u"joinRoomDialog"_qs), 20000);
        // The field exists in an open room too but stays hidden, so visibility is checked and not
        // presence.
        QVERIFY(!qobject_cast<QQuickItem *>(findAny(u"joinRoomPassword"_qs))->isVisible());
        m_driver->screenshots(QStringLiteral("room_join_open"));
        clickAny(u"joinRoomEnter"_qs);
        // Entering first tries the member join; its refusal is what brings up the question for a
        // name.
        QTRY_VERIFY_WITH_TIMEOUT(opened(u"guestNameDialog"_qs), 10000);
        m_driver->screenshots(QStringLiteral("room_guest_name"));
        setText(u"guestNameField"_qs, u"Gina Guest"_qs);
        clickAny(u"guestNameEnter"_qs);
        VoiceCallController *vm = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((vm = call()) && vm->connected(), 20000);
        // The dialog's closing layer takes clicks until it is gone.
        QTRY_VERIFY_WITH_TIMEOUT(closed(u"guestNameDialog"_qs), 10000);
        QCOMPARE(vm->roomName(), u"public-OPENROOM"_qs);
        const Json joined = joins();
        // Two attempts for one entry: the member join, recorded with a null user, and then the
        // guest join under the name typed in.
        QCOMPARE(int(joined.size()), 2);
        QCOMPARE(joined[0].value("kind", std::string()), "join-auth");
        QVERIFY(joined[0]["user"].is_null());
        QCOMPARE(joined[1].value("name", std::string()), "Gina Guest");
        hangUp();
        QTRY_VERIFY_WITH_TIMEOUT(!m_driver->router().location().startsWith(u"/dashboard/voice"), 15000);

        m_driver->router().go(u"/room/LOCKED"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(opened(u"joinRoomDialog"_qs), 20000);
        // Differs from the room's "s3cret". The wrong password does not stop the flow at this
        // dialog: the name is still asked, and the refusal shows on the call screen.
        setText(u"joinRoomPassword"_qs, u"guess"_qs);
        clickAny(u"joinRoomEnter"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(opened(u"guestNameDialog"_qs), 10000);
        setText(u"guestNameField"_qs, u"Gina Guest"_qs);
        clickAny(u"guestNameEnter"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(m_driver->shown(u"callError"_qs), 20000);
        // Waited for before tapping, because a dialog that is still closing would take the click
        // meant for the error view.
        QTRY_VERIFY_WITH_TIMEOUT(closed(u"guestNameDialog"_qs), 10000);
        m_driver->tap(u"callErrorClose"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(!m_driver->router().location().startsWith(u"/dashboard/voice"), 15000);
    }
};

ORVEL_TEST(TstRoomChatClient)
#include "tst_room_chat_client.moc"
