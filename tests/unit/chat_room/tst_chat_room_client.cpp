#include "support/quick_find.h"
#include "app/root_scope.h"
#include "core/platform/data_protector.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage.h"
#include "core/url_scheme/app_links_source.h"
#include "e2e/signed_in_client.h"
#include "e2e/startup_test_support.h"
#include "features/messenger/data/pending_message_service.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"
#include "features/messenger/presentation/chat_room/chat_room_controller.h"
#include "features/messenger/presentation/chat_room/chat_room_tools.h"
#include "features/messenger/presentation/chat_room/message_bubble_logic.h"
#include "l10n/localization.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QAbstractItemModel>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <functional>
#include <vector>

using namespace orvel;
using namespace orvel::test;
using namespace Qt::StringLiterals;

namespace {

// One row with this delivery mark, as marksOf lists them.
QStringList onlyMark(DeliveryMark mark)
{
    return {QString::number(int(mark))};
}

} // namespace

// The room inside the whole client against the stand-in: a seeded direct room and a group
// room with their bubbles, separators and cards, the connection banner, and sends that go
// through the room's store, also when an answer is lost and the transport is cut.
class TstChatRoomClient : public QObject
{
    Q_OBJECT
    StandIn m_standIn;
    ClientDriver m_ui{m_standIn};

    Router &router() { return m_ui.router(); }
    QQuickItem *find(const QString &name) { return m_ui.find(name); }
    // A shown item of that name below `root` (rows are reused, so hidden ones abound).
    ChatRoomController *room()
    {
        QQuickItem *screen = find(QStringLiteral("chatRoomScreen"));
        return screen ? screen->property("viewModel").value<ChatRoomController *>() : nullptr;
    }
    void screenshots(const QString &name) { m_ui.screenshots(name); }
    void seed()
    {
        const QString lastRead = QDateTime::currentDateTimeUtc().addSecs(-10 * 3600).toString(Qt::ISODateWithMs);
        control(m_standIn, 0, QStringLiteral("/messenger/page-size"), Json{{"size", 50}});
        control(m_standIn, 0, QStringLiteral("/messenger/seed-room"),
                Json{{"conversationId", "dm-1"}, {"userId", "u1"}, {"otherUserId", "u2"},
                     {"count", 24}, {"days", 3},
                     {"readCursors", {{"u1", toStd(lastRead)}, {"u2", toStd(lastRead)}}}});
        control(m_standIn, 0, QStringLiteral("/messenger/seed-room"),
                Json{{"conversationId", "grp-1"}, {"userId", "u1"}, {"otherUserId", "u2"},
                     {"type", "GROUP"}, {"name", "Launch crew"}, {"count", 22}, {"days", 2},
                     {"participantIds", {"u1", "u2", "u3"}}});
    }
    void startSignedIn()
    {
        SignIn how;
        how.mailbox = true;
        m_ui.startSignedIn(how);
        // Connected as u1 before the room opens.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_ui.registry().get<MessengerBloc>().state().currentUserId == QStringLiteral("u1"),
            15000);
    }
    void openRoom(const QString &id, const QString &newestId)
    {
        router().go(QStringLiteral("/dashboard/messenger/") + id);
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("chatRoomScreen")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("message_") + newestId), 15000);
    }
    // The rows of the open room whose content is `text`, with their delivery marks.
    QStringList marksOf(const QString &text)
    {
        QStringList marks;
        QAbstractItemModel *model = room()->messageModel();
        const QHash<int, QByteArray> names = model->roleNames();
        const int content = names.key("content");
        const int mark = names.key("deliveryMark");
        for (int r = 0; r < model->rowCount(); ++r) {
            const QModelIndex i = model->index(r, 0);
            if (model->data(i, content).toString() == text)
                marks << QString::number(model->data(i, mark).toInt());
        }
        return marks;
    }
    int messageEvents(const QString &text, QString *tempId = nullptr)
    {
        const auto r = m_standIn.call(0, "GET", QStringLiteral("/__control/socket-events"));
        int n = 0;
        for (const Json &e : r.body) {
            if (e.value("event", "") != "message" || e.value("userId", "") != "u1")
                continue;
            const Json &payload = e["args"][0];
            if (toQString(payload.value("content", "")) != text)
                continue;
            ++n;
            const QString id = toQString(payload.value("clientTempId", ""));
            if (tempId && !tempId->isEmpty() && *tempId != id)
                return -1; // another temporary id: a second message, not a resend
            if (tempId)
                *tempId = id;
        }
        return n;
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
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    // A seeded direct room: day and unread separators, own and other bubbles with their
    // marks, a quote, reactions, a forward line and a contact card; the banner while the
    // transport is cut.
    void directRoom()
    {
        seed();
        startSignedIn();
        openRoom(QStringLiteral("dm-1"), QStringLiteral("dm-1-24"));
        // Unread since the cursor: dm-1-21 (a missed call, a system line), dm-1-22 (the
        // anchor), dm-1-23 (own), dm-1-24.
        QTRY_COMPARE_WITH_TIMEOUT(room()->unreadAnchorId().value_or(QString()), u"dm-1-22", 10000);
        QTRY_VERIFY(shownWithin(find(QStringLiteral("message_dm-1-22")), QStringLiteral("unreadSeparator")));
        QQuickItem *list = find(QStringLiteral("messageList"));
        QVERIFY(list);
        QTRY_VERIFY(shownWithin(list, QStringLiteral("replyQuote")));
        QTRY_VERIFY(shownWithin(list, QStringLiteral("reactionsRow")));
        QTRY_VERIFY(shownWithin(list, QStringLiteral("forwardedHeader")));
        QTRY_VERIFY(shownWithin(list, QStringLiteral("contactCard")));
        // The title comes with the conversation list, which may answer after the messages.
        QTRY_COMPARE_WITH_TIMEOUT(find(QStringLiteral("chatTitle"))->property("text").toString(), u"Bob Demo", 10000);
        // An own message read by the other side (before the cursor) and one after it.
        QTRY_VERIFY(!marksOf(QStringLiteral("Message 2")).isEmpty());
        QCOMPARE(marksOf(QStringLiteral("Message 2")), onlyMark(DeliveryMark::Read));
        QCOMPARE(marksOf(QStringLiteral("Message 23")), onlyMark(DeliveryMark::Sent));
        QVERIFY(!find(QStringLiteral("connectivityBanner"))->isVisible());
        screenshots(QStringLiteral("chat_room_direct"));

        control(m_standIn, 0, QStringLiteral("/socket-drop"), Json{{"userId", "u1"}});
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("connectivityBanner"))->isVisible(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!find(QStringLiteral("connectivityBanner"))->isVisible(), 20000);
    }

    // Escape closes only the innermost level: the search, each sheet, then the room itself;
    // before, the search and a sheet left the room with them, and the keys a sheet did not
    // take reached the page under it.
    void escapeClosesOneLevel()
    {
        seed();
        startSignedIn();
        openRoom(QStringLiteral("dm-1"), QStringLiteral("dm-1-24"));
        ChatRoomController *controller = room();
        ChatRoomTools *tools = controller->tools();
        QQuickWindow *w = m_ui.window();
        QVERIFY(w);
        // The page's sheets hang below its items, not below the window's object tree.
        auto popup = [&](const QString &name) { return findIn(w->contentItem(), name); };
        auto isOpen = [&](const QString &name) {
            QObject *p = popup(name);
            return p && p->property("opened").toBool();
        };
        auto roomShown = [&] { return m_ui.shown(QStringLiteral("chatRoomScreen")); };

        tools->enterSearch();
        QTRY_VERIFY(m_ui.shown(QStringLiteral("searchField")));
        QTRY_VERIFY(find(QStringLiteral("searchField"))->hasActiveFocus());
        for (const char c : QByteArrayLiteral("Message"))
            QTest::keyClick(w, c);
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(!tools->searchMode());
        QTest::qWait(100);
        QVERIFY(roomShown());

        const std::vector<std::pair<QString, std::function<void()>>> sheets{
            {u"longTextSheet"_s, [&] { emit tools->wholeTextRequested(u"dm-1-24"_s); }},
            {u"messageActionsSheet"_s, [&] { controller->showMessageActions(u"dm-1-24"_s); }},
            {u"muteSheet"_s, [&] { emit tools->muteSheetRequested(); }},
            {u"forwardPicker"_s, [&] { emit tools->forwardPickerRequested(); }},
        };
        for (const auto &[name, open] : sheets) {
            open();
            QTRY_VERIFY2(isOpen(name), qPrintable(name));
            QTest::keyClick(w, Qt::Key_Escape);
            QTRY_VERIFY2(!isOpen(name), qPrintable(name));
            QTest::qWait(100);
            QVERIFY2(roomShown(), qPrintable(name));
        }

        // Nothing above the room: Escape leaves it for the list.
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(!roomShown());
        QCOMPARE(router().location(), u"/dashboard/messenger");
    }

    // A group room: system lines, the missed-call card and a pushed call invitation.
    void groupRoom()
    {
        seed();
        startSignedIn();
        openRoom(QStringLiteral("grp-1"), QStringLiteral("grp-1-22"));
        QQuickItem *list = find(QStringLiteral("messageList"));
        QTRY_VERIFY(shownWithin(list, QStringLiteral("systemLine")));
        QTRY_VERIFY(shownWithin(list, QStringLiteral("missedCallCard")));
        QCOMPARE(find(QStringLiteral("chatSubtitle"))->property("text").toString(), u"3 participants");
        screenshots(QStringLiteral("chat_room_group"));
        control(m_standIn, 0, QStringLiteral("/emit"),
                Json{{"userId", "u1"}, {"event", "call_invite"},
                     {"data", {{"conversationId", "grp-1"}, {"roomName", "room-7"}, {"fromUserId", "u2"},
                               {"fromUserName", "Bob Demo"}, {"e2eeKey", "k-1"}}}});
        QTRY_VERIFY_WITH_TIMEOUT(shownWithin(list, QStringLiteral("callInviteCard")), 10000);
        screenshots(QStringLiteral("chat_room_group_invite"));
    }

    // The header menu and mute sheet, search, selection, the forward picker and the message
    // sheets of a group room, clicked in the whole client.
    void groupRoomTools()
    {
        seed();
        startSignedIn();
        openRoom(QStringLiteral("grp-1"), QStringLiteral("grp-1-22"));
        ChatRoomTools *tools = room()->tools();
        QVERIFY(tools);
        const auto click = [this](const QString &name) {
            QQuickItem *item = find(name);
            QVERIFY2(item, qPrintable(name));
            QVERIFY(QMetaObject::invokeMethod(item, "clicked"));
        };
        click(QStringLiteral("conversationMenuButton"));
        QTRY_VERIFY(find(QStringLiteral("menu_mute")));
        screenshots(QStringLiteral("chat_room_menu"));
        click(QStringLiteral("menu_mute"));
        QTRY_VERIFY(find(QStringLiteral("mute_60")) && find(QStringLiteral("mute_60"))->isVisible());
        screenshots(QStringLiteral("chat_room_mute_sheet"));
        click(QStringLiteral("mute_60"));
        QTRY_VERIFY_WITH_TIMEOUT(room()->isMuted(), 10000);

        click(QStringLiteral("searchButton"));
        QTRY_VERIFY(tools->searchMode());
        find(QStringLiteral("searchField"))->setProperty("text", QStringLiteral("message 1"));
        QTRY_VERIFY(!tools->searchCounter().isEmpty());
        screenshots(QStringLiteral("chat_room_search"));
        click(QStringLiteral("closeSearch"));
        QTRY_VERIFY(!tools->searchMode());

        // The two newest messages that are not system lines.
        QStringList picked;
        const QList<MessageEntity> &loaded = room()->messages();
        for (qsizetype i = loaded.size() - 1; i >= 0 && picked.size() < 2; --i)
            if (!loaded.at(i).isSystem)
                picked.prepend(loaded.at(i).id);
        QCOMPARE(picked.size(), 2);
        room()->toggleSelect(picked.at(1));
        room()->toggleSelect(picked.at(0));
        QTRY_VERIFY(room()->selectionMode());
        QTRY_VERIFY(find(QStringLiteral("selectionActions"))->isVisible());
        screenshots(QStringLiteral("chat_room_selection"));
        click(QStringLiteral("forwardSelection"));
        QTRY_VERIFY(find(QStringLiteral("forwardList")) && find(QStringLiteral("forwardList"))->isVisible());
        QVERIFY(!room()->selectionMode());
        QTRY_VERIFY(find(QStringLiteral("forwardSaved")) && find(QStringLiteral("forwardSaved"))->isVisible());
        screenshots(QStringLiteral("chat_room_forward_picker"));
        QTRY_VERIFY(find(QStringLiteral("forwardRow_dm-1")));
        click(QStringLiteral("forwardRow_dm-1"));
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/messenger/dm-1", 10000);
        router().pop();
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("message_grp-1-22")), 10000);

        room()->showMessageActions(picked.at(1));
        QTRY_VERIFY(find(QStringLiteral("actionForward")) && find(QStringLiteral("actionForward"))->isVisible());
        screenshots(QStringLiteral("chat_room_actions_sheet"));
    }

    // Channels by role (the menu and the bottom bar), subscribing, pins with their banner and
    // list, and the information sheet of an own message, against the stand-in.
    void channelsAndPins()
    {
        seed();
        control(m_standIn, 0, QStringLiteral("/messenger/seed-channels"), Json{{"userId", "u1"}});
        startSignedIn();
        const auto click = [this](const QString &name) {
            QQuickItem *item = find(name);
            QVERIFY2(item, qPrintable(name));
            QVERIFY(QMetaObject::invokeMethod(item, "clicked"));
        };
        openRoom(QStringLiteral("ch-subscriber"), QStringLiteral("ch-subscriber-3"));
        QTRY_VERIFY(find(QStringLiteral("subscribedBar")) && find(QStringLiteral("subscribedBar"))->isVisible());
        QCOMPARE(room()->tools()->menuValues(), (QStringList{"mute", "channel_unsubscribe"}));
        QVERIFY(!find(QStringLiteral("callButton"))->isVisible());

        router().go(QStringLiteral("/dashboard/messenger/ch-visitor"));
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("channelSubscribe")) && find(QStringLiteral("channelSubscribe"))->isVisible(), 15000);
        click(QStringLiteral("channelSubscribe"));
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("subscribedBar")) && find(QStringLiteral("subscribedBar"))->isVisible(), 15000);

        openRoom(QStringLiteral("dm-1"), QStringLiteral("dm-1-24"));
        ChatRoomTools *tools = room()->tools();
        tools->togglePin(QStringLiteral("dm-1-20"));
        tools->togglePin(QStringLiteral("dm-1-23"));
        QTRY_VERIFY_WITH_TIMEOUT(tools->pinBannerVisible() && tools->pins().size() == 2, 15000);
        QCOMPARE(tools->pinHeading(), QStringLiteral("1 of 2"));
        screenshots(QStringLiteral("chat_room_pinned_banner"));
        click(QStringLiteral("openPinnedList"));
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("pinnedRow_dm-1-20")), 15000);
        screenshots(QStringLiteral("chat_room_pinned_list"));
        click(QStringLiteral("pinnedRow_dm-1-20"));
        QTRY_VERIFY_WITH_TIMEOUT(!find(QStringLiteral("pinnedMessagesScreen")), 10000);

        room()->showMessageActions(QStringLiteral("dm-1-23"));
        QTRY_VERIFY(find(QStringLiteral("actionInfo")) && find(QStringLiteral("actionInfo"))->isVisible());
        click(QStringLiteral("actionInfo"));
        QTRY_VERIFY(find(QStringLiteral("notReadYet")) && find(QStringLiteral("notReadYet"))->isVisible());
        screenshots(QStringLiteral("chat_room_message_info"));
    }

    // A send through the room's store: a clock, then one check; the outbox empties. With the
    // answer swallowed and the transport cut, the message goes again with the same temporary
    // id after the reconnection; the stand-in keeps it once and the room shows it once.
    void sendAndResend()
    {
        seed();
        startSignedIn();
        openRoom(QStringLiteral("dm-1"), QStringLiteral("dm-1-24"));
        MessengerBloc &bloc = m_ui.registry().get<MessengerBloc>();
        auto &outbox = m_ui.registry().get<PendingMessageService>();

        // The marks a row had when it arrived.
        QStringList firstMarks;
        QAbstractItemModel *model = room()->messageModel();
        connect(model, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &, int first, int last) {
            const int mark = model->roleNames().key("deliveryMark");
            for (int r = first; r <= last; ++r)
                firstMarks << QString::number(model->data(model->index(r, 0), mark).toInt());
        });
        bloc.add(SendMessage{.conversationId = QStringLiteral("dm-1"), .content = QStringLiteral("Hello room")});
        QTRY_COMPARE_WITH_TIMEOUT(marksOf(QStringLiteral("Hello room")),
                                  onlyMark(DeliveryMark::Sent), 10000);
        QCOMPARE(firstMarks.first(), QString::number(int(DeliveryMark::Pending)));
        QTRY_VERIFY(outbox.getAll().isEmpty());

        control(m_standIn, 0, QStringLiteral("/message-acks"), Json{{"userId", "u1"}, {"swallow", 1}});
        bloc.add(SendMessage{.conversationId = QStringLiteral("dm-1"), .content = QStringLiteral("Lost answer")});
        QTRY_COMPARE_WITH_TIMEOUT(marksOf(QStringLiteral("Lost answer")),
                                  onlyMark(DeliveryMark::Pending), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(messageEvents(QStringLiteral("Lost answer")), 1, 10000);
        control(m_standIn, 0, QStringLiteral("/socket-drop"), Json{{"userId", "u1"}});
        QTRY_COMPARE_WITH_TIMEOUT(marksOf(QStringLiteral("Lost answer")),
                                  onlyMark(DeliveryMark::Sent), 20000);
        QString tempId;
        QCOMPARE(messageEvents(QStringLiteral("Lost answer"), &tempId), 2);
        QVERIFY(tempId.startsWith(u"temp_"));
        const auto stored = m_standIn.call(0, "GET", QStringLiteral("/__control/socket-messages?conversationId=dm-1"));
        int kept = 0;
        for (const Json &m : stored.body)
            kept += m.value("content", "") == "Lost answer";
        QCOMPARE(kept, 1);
        QTest::qWait(300);
        QCOMPARE(marksOf(QStringLiteral("Lost answer")).size(), 1);
        QTRY_VERIFY(outbox.getAll().isEmpty());
    }
};

ORVEL_TEST(TstChatRoomClient)
#include "tst_chat_room_client.moc"
