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
#include "features/messenger/presentation/chat_room/chat_composer.h"
#include "features/messenger/presentation/chat_room/message_bubble_logic.h"
#include "features/user_profile/presentation/user_profile_view_model.h"
#include "l10n/localization.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QAbstractItemModel>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTest>
#include <QWheelEvent>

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
    // The message list's row at `index` (newest first) as the list has it now.
    static QQuickItem *rowAt(QQuickItem *list, int index)
    {
        QQuickItem *row = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row),
                                  Q_ARG(int, index));
        return row;
    }
    // Where each message in sight stands in the list (its bubble's bottom edge, the row's: a
    // day line above it goes when an older page brings that day's earlier messages), by row.
    static QHash<QString, qreal> rowsInSight(QQuickItem *list)
    {
        QHash<QString, qreal> rows;
        auto *content = list->property("contentItem").value<QQuickItem *>();
        for (QQuickItem *row : content->childItems()) {
            if (!row->isVisible() || !row->objectName().startsWith(u"message_"))
                continue;
            const qreal y = row->mapToItem(list, QPointF()).y();
            if (y + row->height() > 0 && y < list->height())
                rows.insert(row->objectName(), y + row->height());
        }
        return rows;
    }
    // How far the newest message stands from showing whole at the bottom of the list: 0 when
    // its bottom edge is the list's (or it is all in sight above it), else the pixels hidden.
    static qreal newestHidden(QQuickItem *list)
    {
        QQuickItem *row = rowAt(list, 0);
        if (!row)
            return 1e9;
        const qreal top = row->mapToItem(list, QPointF()).y();
        const qreal bottom = top + row->height();
        return std::max({bottom - list->height(), -top, 0.0});
    }
    // Waits until the newest message shows whole at the bottom edge, and stays so a while.
    bool newestWholeAtBottom(QQuickItem *list)
    {
        const auto atBottom = [&] {
            QQuickItem *row = rowAt(list, 0);
            return row && newestHidden(list) < 1 &&
                   std::abs(row->mapToItem(list, QPointF(0, row->height())).y() - list->height()) < 1;
        };
        if (!QTest::qWaitFor(atBottom, 10000))
            return false;
        QTest::qWait(300);
        return atBottom();
    }
    // A push of the stand-in to this client.
    void push(const char *event, const Json &data)
    {
        control(m_standIn, 0, QStringLiteral("/emit"),
                Json{{"userId", "u1"}, {"event", event}, {"data", data}});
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

        // The banner may stand for only the first reconnection delay, shorter than a busy
        // frame on a loaded machine: every time it shows is counted, not looked for.
        QQuickItem *banner = find(QStringLiteral("connectivityBanner"));
        int shown = 0;
        QObject watching;
        connect(banner, &QQuickItem::visibleChanged, &watching, [&] { shown += banner->isVisible(); });
        // Cut only once the realtime connection stands (on a loaded machine it may still be
        // connecting when the page is on screen, and a cut of nothing shows nothing).
        const auto dropped = [this] {
            return m_standIn.call(0, "POST", QStringLiteral("/__control/socket-drop"), Json{{"userId", "u1"}})
                .body.value("dropped", 0);
        };
        int cut = 0;
        QTRY_VERIFY_WITH_TIMEOUT(cut > 0 || (cut = dropped()) > 0, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(shown > 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!banner->isVisible(), 20000);
    }

    // Scrolling up through 60 messages with texts, files and pictures, two a page: each
    // older page goes in above what the reader sees, and nothing in sight moves when it comes
    // (before, every page took the list back toward the newest message); the first message
    // is reached.
    void olderPagesLeaveTheReaderInPlace()
    {
        const auto stored = [this](const Json &body) {
            const auto r = m_standIn.call(0, "POST", QStringLiteral("/__control/media/file"), body);
            return r.body.value("url", std::string());
        };
        const std::string picture = stored(Json{{"name", "sea.png"},
                                                {"png", {{"w", 320}, {"h", 200}, {"rgb", {40, 120, 200}}}},
                                                {"contentType", "image/png"}});
        const std::string document = stored(Json{{"name", "plan.pdf"}, {"size", 3000},
                                                 {"contentType", "application/pdf"}});
        Json messages = Json::array();
        for (int i = 1; i <= 60; ++i) {
            if (i % 5 == 0)
                messages.push_back(Json{{"fileUrl", picture}, {"fileName", "sea.png"},
                                        {"fileType", "image"}, {"fileSize", 2000}, {"fromMe", i % 2 == 0}});
            else if (i % 7 == 0)
                messages.push_back(Json{{"fileUrl", document}, {"fileName", "plan.pdf"},
                                        {"fileType", "document"}, {"fileSize", 3000}});
            else
                messages.push_back(Json{{"content", toStd(QStringLiteral("History line %1. ").arg(i)
                                                              .repeated(1 + i % 4))},
                                        {"fromMe", i % 3 == 0}});
        }
        const auto seeded = m_standIn.call(0, "POST", QStringLiteral("/__control/media/seed-room"),
                                           Json{{"conversationId", "hist-1"}, {"userId", "u1"},
                                                {"otherUserId", "u2"}, {"messages", messages}});
        QCOMPARE(seeded.status, 200);
        const QString first = toQString(seeded.body["ids"].front().get<std::string>());
        const QString newest = toQString(seeded.body["ids"].back().get<std::string>());
        // Every page takes a while, so the reader has stopped before it comes.
        control(m_standIn, 0, QStringLiteral("/delay"),
                Json{{"ms", 200}, {"count", 1000}, {"path", "/messenger/conversations/hist-1/messages"}});
        startSignedIn();
        openRoom(QStringLiteral("hist-1"), newest);
        QQuickItem *list = find(QStringLiteral("messageList"));
        QVERIFY(list);
        QQuickWindow *w = m_ui.window();
        const QPointF over = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));

        // Distance of the top of the view from the oldest end.
        const auto fromTop = [list] {
            return list->property("contentY").toReal() - list->property("originY").toReal();
        };
        int pages = 0;
        for (int step = 0; step < 300 && !rowsInSight(list).contains(QStringLiteral("message_") + first); ++step) {
            // A notch of the mouse wheel up, as a reader scrolls.
            const qreal was = list->property("contentY").toReal();
            QWheelEvent wheel(over, w->mapToGlobal(over), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(w, &wheel);
            QTRY_VERIFY(!list->property("moving").toBool());
            if (std::abs(list->property("contentY").toReal() - was) < 1 && fromTop() > 1)
                list->setProperty("contentY", std::max(list->property("originY").toReal(), was - 120));
            const QHash<QString, qreal> before = rowsInSight(list);
            const int count = room()->messageCount();
            // A page is on its way only near the oldest end, while there is one.
            if (fromTop() > 400 || !room()->hasMore() ||
                !QTest::qWaitFor([&] { return room()->messageCount() > count; }, 1500))
                continue;
            ++pages;
            // Its rows made, their parts and pictures in.
            QVERIFY(m_ui.settled(list));
            const QHash<QString, qreal> after = rowsInSight(list);
            for (auto it = before.cbegin(); it != before.cend(); ++it)
                if (after.contains(it.key()))
                    QVERIFY2(std::abs(after.value(it.key()) - it.value()) < 0.5,
                             qPrintable(QStringLiteral("page %1: %2 moved from %3 to %4")
                                            .arg(pages).arg(it.key()).arg(it.value())
                                            .arg(after.value(it.key()))));
        }
        QVERIFY2(rowsInSight(list).contains(QStringLiteral("message_") + first), "the first message was not reached");
        QCOMPARE(room()->messageCount(), 60);
        QVERIFY2(pages >= 20, qPrintable(QString::number(pages)));
    }

    // A chat shorter than its pane fills it with older pages by itself: four messages came live
    // before it was first opened, its first page then brought the history's cursor, and the
    // pane stayed 60 % empty for good (nothing asks while a list that cannot scroll is never
    // scrolled to its top); with a slow first page and a quick one.
    void shortChatFillsWithOlderPages_data()
    {
        QTest::addColumn<int>("pageDelayMs");
        QTest::newRow("quick pages") << 0;
        QTest::newRow("pages of 1.2 s") << 1200;
    }
    void shortChatFillsWithOlderPages()
    {
        QFETCH(int, pageDelayMs);
        control(m_standIn, 0, QStringLiteral("/messenger/seed-room"),
                Json{{"conversationId", "short-1"}, {"userId", "u1"}, {"otherUserId", "u2"},
                     {"count", 30}, {"days", 1}});
        startSignedIn();
        // Four messages come live while the room is closed.
        control(m_standIn, 0, QStringLiteral("/messenger/seed-conversation"),
                Json{{"conversationId", "short-1"}, {"userId", "u1"}, {"otherUserId", "u2"},
                     {"count", 4}});
        const Json stored = m_standIn.call(0, "GET",
                                           QStringLiteral("/__control/socket-messages?conversationId=short-1"))
                                .body;
        QVERIFY(stored.is_array() && stored.size() == 34);
        for (size_t i = 30; i < 34; ++i)
            push("new_message", stored[i]);
        const MessengerBloc &bloc = m_ui.registry().get<MessengerBloc>();
        QTRY_COMPARE_WITH_TIMEOUT(bloc.state().messages.value(QStringLiteral("short-1")).size(), 4,
                                  kPeerPatienceMs);
        if (pageDelayMs > 0)
            control(m_standIn, 0, QStringLiteral("/delay"),
                    Json{{"ms", pageDelayMs}, {"count", 1000},
                         {"path", "/messenger/conversations/short-1/messages"}});
        openRoom(QStringLiteral("short-1"), toQString(stored[33].value("id", std::string())));
        QQuickItem *list = find(QStringLiteral("messageList"));
        QVERIFY(list);
        // Filled, or the whole history in (before its first page the room cannot know it goes
        // on).
        const auto filled = [&] {
            return list->property("contentHeight").toReal() >= list->height() ||
                   room()->messageCount() == 34;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(filled(), qPrintable(QString::number(room()->messageCount())),
                                  kPeerPatienceMs);
    }

    // The newest message stays whole at the bottom, above the composer, whatever changes the
    // height above or below the list: the typing line coming and going, the pinned bar gone
    // after an unpin, the edit bar closing as an edit is sent, a tall message arriving, the
    // page coming back from a call.
    void newestStaysWholeAboveTheComposer()
    {
        seed();
        startSignedIn();
        openRoom(QStringLiteral("dm-1"), QStringLiteral("dm-1-24"));
        QQuickItem *list = find(QStringLiteral("messageList"));
        QVERIFY(list);
        // The list first opens at the first unread message: back to the newest.
        emit room()->scrollToNewest(0);
        QVERIFY2(newestWholeAtBottom(list), "opened");

        const Json typing{{"conversationId", "dm-1"}, {"userId", "u2"}, {"userName", "Bob Demo"}};
        Json on = typing;
        on["isTyping"] = true;
        push("typing", on);
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(QStringLiteral("typingLine")), 10000);
        QVERIFY2(newestWholeAtBottom(list), "typing line shown");
        Json off = typing;
        off["isTyping"] = false;
        push("typing", off);
        QTRY_VERIFY_WITH_TIMEOUT(!m_ui.shown(QStringLiteral("typingLine")), 10000);
        QVERIFY2(newestWholeAtBottom(list), "typing line gone");

        ChatRoomTools *tools = room()->tools();
        tools->togglePin(QStringLiteral("dm-1-20"));
        QTRY_VERIFY_WITH_TIMEOUT(tools->pinBannerVisible(), 15000);
        QVERIFY2(newestWholeAtBottom(list), "pinned bar shown");
        tools->togglePin(QStringLiteral("dm-1-20"));
        QTRY_VERIFY_WITH_TIMEOUT(!tools->pinBannerVisible(), 15000);
        QVERIFY2(newestWholeAtBottom(list), "pinned bar gone");

        // dm-1-23 is the user's own newest text.
        room()->edit(QStringLiteral("dm-1-23"));
        QTRY_VERIFY(room()->composer()->editing());
        QVERIFY2(newestWholeAtBottom(list), "edit bar shown");
        QQuickItem *field = find(QStringLiteral("composerField"));
        QTRY_VERIFY(field->hasActiveFocus());
        QTest::keyClick(m_ui.window(), Qt::Key_End);
        for (const char c : QByteArrayLiteral(" (edited)"))
            QTest::keyClick(m_ui.window(), c);
        QTest::keyClick(m_ui.window(), Qt::Key_Return);
        QTRY_VERIFY(!room()->composer()->editing());
        QVERIFY2(newestWholeAtBottom(list), "edit sent");

        // Taller than one line: three lines with a quote, then a picture.
        const auto incoming = [](const QString &id, int minutesAhead, Json fields) {
            fields["id"] = toStd(id);
            fields["conversationId"] = "dm-1";
            fields["senderId"] = "u2";
            fields["senderName"] = "Bob Demo";
            fields["sentAt"] = toStd(QDateTime::currentDateTimeUtc().addSecs(60 * minutesAhead)
                                         .toString(Qt::ISODateWithMs));
            return fields;
        };
        push("new_message", incoming(QStringLiteral("tall-1"), 1,
                                     Json{{"content", "First line\nsecond line\nand a third one"},
                                          {"replyToId", "dm-1-23"},
                                          {"replyTo", {{"id", "dm-1-23"}, {"senderId", "u1"},
                                                       {"senderName", "Me"}, {"content", "Message 23"}}}}));
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("message_tall-1")), 10000);
        QVERIFY2(newestWholeAtBottom(list), "a tall text arrived");
        const auto r = m_standIn.call(0, "POST", QStringLiteral("/__control/media/file"),
                                      Json{{"name", "wide.png"},
                                           {"png", {{"w", 300}, {"h", 200}, {"rgb", {200, 90, 40}}}},
                                           {"contentType", "image/png"}});
        push("new_message", incoming(QStringLiteral("tall-2"), 2,
                                     Json{{"content", ""}, {"fileUrl", r.body.value("url", std::string())},
                                          {"fileName", "wide.png"}, {"fileType", "image"}, {"fileSize", 3000}}));
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("message_tall-2")), 10000);
        QVERIFY2(newestWholeAtBottom(list), "a picture arrived");

        // A call from the chat's button, hung up: the chat comes back as it was left.
        QQuickItem *call = find(QStringLiteral("callButton"));
        QVERIFY(call);
        QVERIFY(QMetaObject::invokeMethod(call, "clicked"));
        QTRY_VERIFY_WITH_TIMEOUT(router().location().startsWith(u"/dashboard/voice"), 10000);
        QQuickItem *hangUp = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((hangUp = shownWithin(m_ui.window()->contentItem(), QStringLiteral("callHangUpCompact")))
                                 || (hangUp = shownWithin(m_ui.window()->contentItem(), QStringLiteral("callHangUp"))), 15000);
        // The call page has come in and the call's requests are answered.
        QVERIFY(m_ui.settled(hangUp));
        QVERIFY(QMetaObject::invokeMethod(hangUp, "tapped"));
        QTRY_VERIFY_WITH_TIMEOUT(router().location() == u"/dashboard/messenger/dm-1", 15000);
        list = find(QStringLiteral("messageList"));
        QVERIFY2(newestWholeAtBottom(list), "back from the call");
    }

    // A block and an unblock made on the profile pushed over the open chat show in the chat
    // at once: the notice in the composer's place, then the composer back (before, the chat
    // said "You have blocked this user" until it was opened again).
    void blockAndUnblockFollowTheProfile()
    {
        seed();
        startSignedIn();
        openRoom(QStringLiteral("dm-1"), QStringLiteral("dm-1-24"));
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(QStringLiteral("composerField")), 10000);
        const auto overProfile = [this](bool block) {
            // The title opens the profile over the chat, which stays open below it.
            room()->openTitle();
            UserProfileViewModel *profile = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT(
                (profile = m_ui.viewModelOf<UserProfileViewModel>(QStringLiteral("userProfileScreen")))
                    && profile->loaded(), 10000);
            if (block)
                profile->block();
            else
                profile->unblock();
            QTRY_VERIFY_WITH_TIMEOUT(profile->iBlockedThem() == block && !profile->busy(), 10000);
            router().pop();
            QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/messenger/dm-1", 10000);
        };
        overProfile(true);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(room()->bottomMode(), int(ChatRoomController::Blocked), 5000);
        QTRY_VERIFY(m_ui.shown(QStringLiteral("bottomNotice")));
        QVERIFY(!m_ui.shown(QStringLiteral("composerField")));
        screenshots(QStringLiteral("chat_room_blocked"));
        overProfile(false);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(room()->bottomMode(), int(ChatRoomController::Composer), 5000);
        QTRY_VERIFY(m_ui.shown(QStringLiteral("composerField")));
        QVERIFY(!m_ui.shown(QStringLiteral("bottomNotice")));
    }

    // A chat opened at the start, before the conversation list has come (a link, a
    // notification), reads its block status once the list brings it: the notice, not the
    // composer (before, it never asked and offered the composer to a blocked person).
    void blockStatusReadWhenTheListComesLate()
    {
        seed();
        QCOMPARE(m_standIn.call(0, "POST", QStringLiteral("/messenger/contacts/u2/block")).status, 200);
        // Every request under the conversations waits, the list among them; the client starts
        // with a link to the chat.
        m_standIn.delay(0, 1500, 20, QStringLiteral("/messenger/conversations"));
        AppLinksSource::instance().setStartLink(QStringLiteral("orvelid://chat/dm-1"));
        const auto noLink = qScopeGuard([] { AppLinksSource::instance().setStartLink(std::nullopt); });
        SignIn how;
        how.mailbox = true;
        how.firstLocation = QStringLiteral("/dashboard/messenger/dm-1");
        m_ui.startSignedIn(how);
        QVERIFY(m_ui.registry().get<MessengerBloc>().state().conversations.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(room(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(room()->bottomMode(), int(ChatRoomController::Blocked), 15000);
        QTRY_VERIFY(m_ui.shown(QStringLiteral("bottomNotice")));
        QVERIFY(!m_ui.shown(QStringLiteral("composerField")));
    }

    // Keys typed right after a chat is opened from the list land in its composer from the
    // first one: opened with Enter on its row (the first opening, and again) and with a click
    // (before, the composer took the keyboard only once the page had settled: the first keys,
    // a whole sentence on a first opening, went nowhere).
    void keysRightAfterOpeningLandInTheComposer()
    {
        seed();
        startSignedIn();
        QQuickWindow *w = m_ui.window();
        struct Round
        {
            bool byKey;
            QString text;
        };
        const QList<Round> rounds{{true, QStringLiteral("Hello there")},
                                  {false, QStringLiteral("again")},
                                  {true, QStringLiteral("and once more")}};
        for (const Round &round : rounds) {
            QQuickItem *tile = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((tile = find(QStringLiteral("dismiss_dm-1")))
                                         && tile->isVisible(), 15000);
            if (round.byKey) {
                // The row as Tab reaches it, then Enter.
                QQuickItem *stop = nullptr;
                QList<QQuickItem *> walk{tile};
                while (!walk.isEmpty() && !stop) {
                    QQuickItem *i = walk.takeFirst();
                    if (i->activeFocusOnTab())
                        stop = i;
                    walk << i->childItems();
                }
                QVERIFY(stop);
                stop->forceActiveFocus(Qt::TabFocusReason);
                QTRY_VERIFY(stop->hasActiveFocus());
                QTest::keyClick(w, Qt::Key_Return);
            } else {
                clickAtCentre(w, tile);
            }
            for (const QChar c : round.text)
                QTest::keyClick(w, c.toLatin1());
            QQuickItem *field = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((field = find(QStringLiteral("composerField"))), 10000);
            QTRY_COMPARE(field->property("text").toString(), round.text);
            QVERIFY(field->hasActiveFocus());
            // Cleared and back to the list for the next round.
            QMetaObject::invokeMethod(field, "selectAll");
            QTest::keyClick(w, Qt::Key_Delete);
            QTRY_COMPARE(field->property("text").toString(), QString());
            router().go(QStringLiteral("/dashboard/messenger"));
            QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/messenger", 10000);
        }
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
        const QMetaObject::Connection arrivals = connect(
            model, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &, int first, int last) {
                const int mark = model->roleNames().key("deliveryMark");
                for (int r = first; r <= last; ++r)
                    firstMarks << QString::number(model->data(model->index(r, 0), mark).toInt());
            });
        // The room outlives this function when a check fails: its rows must not reach these locals.
        const auto unhook = qScopeGuard([arrivals] { QObject::disconnect(arrivals); });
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
