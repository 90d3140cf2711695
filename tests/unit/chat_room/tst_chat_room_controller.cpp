#include "core/platform/adapters/app_lifecycle.h"
#include "features/messenger/presentation/chat_room/chat_room_controller.h"
#include "features/messenger/presentation/chat_room/chat_room_message_model.h"
#include "l10n/localization.h"
#include "support/fake_clock.h"
#include "support/test_registry.h"
#include "unit/chat_room/chat_room_fakes.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

const QString kRoom = QStringLiteral("c1");

IsoDateTime minute(int m)
{
    return IsoDateTime::fromQDateTime(QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC).addSecs(60 * m));
}

MessageEntity msg(const QString &id, const QString &sender, int atMinute, bool system = false)
{
    MessageEntity m{.id = id, .conversationId = kRoom, .senderId = sender,
                    .content = QStringLiteral("text ") + id, .sentAt = minute(atMinute)};
    m.isSystem = system;
    return m;
}

ConversationEntity direct(std::optional<QString> draft = std::nullopt)
{
    ConversationEntity c{.id = kRoom, .participantIds = {QStringLiteral("me"), QStringLiteral("u2")}};
    c.otherUserId = QStringLiteral("u2");
    c.otherUserName = QStringLiteral("Bob");
    c.draft = draft;
    return c;
}

} // namespace

// The room's rules over a fake state holder, realtime source and clock.
class TstChatRoomController : public QObject
{
    Q_OBJECT

    FakeClock m_clock;
    FakeRoomMessenger m_messenger;
    FakeRoomRealtime m_realtime;
    ManualLifecycleSource m_lifecycle;
    QHash<QString, QString> m_localDrafts;
    QStringList m_draftKeysRead;
    QStringList m_gets;
    QList<std::pair<QString, QVariantMap>> m_pushes;
    Json m_check = Json::object();

    std::unique_ptr<ChatRoomController> room(ChatRoomController::Params params = {kRoom})
    {
        ChatRoomController::Deps d;
        d.messenger = &m_messenger;
        d.realtime = &m_realtime;
        d.clock = &m_clock;
        d.lifecycle = &m_lifecycle;
        d.localDraft = [this](const QString &key) -> std::optional<QString> {
            m_draftKeysRead << key;
            if (!m_localDrafts.contains(key))
                return std::nullopt;
            return m_localDrafts.value(key);
        };
        d.get = [this](QString path) -> QCoro::Task<Json> {
            m_gets << path;
            co_return m_check;
        };
        d.searchUsers = [](QString query) -> QCoro::Task<QList<UserSearchEntity>> {
            if (query == u"broken")
                throw std::runtime_error("offline");
            co_return QList<UserSearchEntity>{
                UserSearchEntity{.id = QStringLiteral("u-x"), .username = QStringLiteral("annabel")},
                UserSearchEntity{.id = QStringLiteral("u/7"), .username = QStringLiteral("Ann")}};
        };
        d.push = [this](const QString &location, const QVariantMap &extra) {
            m_pushes.append({location, extra});
        };
        return std::make_unique<ChatRoomController>(std::move(d), std::move(params));
    }
    MessengerState stateWith(QList<MessageEntity> messages, std::optional<QString> cursor = std::nullopt)
    {
        MessengerState s = m_messenger.current;
        s.messages.insert(kRoom, messages);
        s.nextCursors.insert(kRoom, cursor);
        return s;
    }

private slots:
    void initTestCase() { Localization::instance().setLocaleName(QStringLiteral("en")); }
    void init()
    {
        m_messenger.current = MessengerState{};
        m_messenger.current.currentUserId = QStringLiteral("me");
        m_messenger.current.conversations = {direct()};
        m_messenger.events.clear();
        m_realtime.participants.clear();
        m_realtime.marks.clear();
        m_realtime.fail = false;
        m_lifecycle.setState(AppLifecycleState::Resumed);
        m_localDrafts.clear();
        m_draftKeysRead.clear();
        m_gets.clear();
        m_pushes.clear();
        m_check = Json::object();
    }

    // A server draft that is present wins, even when empty; a topic reads only the local one,
    // under the conversation and topic.
    void startingDraft_data()
    {
        QTest::addColumn<bool>("inList");
        QTest::addColumn<QVariant>("server");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("keyRead");
        QTest::newRow("server wins") << true << QVariant(QStringLiteral("server")) << "" << "server" << "c1";
        QTest::newRow("empty server wins") << true << QVariant(QString()) << "" << "" << "c1";
        QTest::newRow("no server draft") << true << QVariant() << "" << "local" << "c1";
        QTest::newRow("not in the list") << false << QVariant(QStringLiteral("server")) << "" << "local" << "c1";
        QTest::newRow("topic") << true << QVariant(QStringLiteral("server")) << "t1" << "topic local" << "c1:t1";
    }
    void startingDraft()
    {
        QFETCH(bool, inList);
        QFETCH(QVariant, server);
        QFETCH(QString, topic);
        QFETCH(QString, text);
        QFETCH(QString, keyRead);
        m_messenger.current.conversations = inList ? QList<ConversationEntity>{direct(
            server.isValid() ? std::optional<QString>(server.toString()) : std::nullopt)} : QList<ConversationEntity>{};
        m_localDrafts.insert(QStringLiteral("c1"), QStringLiteral("local"));
        m_localDrafts.insert(QStringLiteral("c1:t1"), QStringLiteral("topic local"));
        ChatRoomController::Params p{kRoom};
        if (!topic.isEmpty())
            p.topicId = topic;
        auto r = room(p);
        r->open();
        QCOMPARE(r->initialText(), text);
        QCOMPARE(m_draftKeysRead, QStringList{keyRead});
        const QList<OpenConversation> opened = m_messenger.sent<OpenConversation>();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0].topicId, topic.isEmpty() ? std::nullopt : std::optional<QString>(topic));
    }

    // Closing: typing off before the read mark, then the list; a server draft still waiting
    // is flushed at once, never in a topic; nothing runs after close.
    void disposeOrder_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("typing, draft pending") << "" << 100
            << QStringList{"typing on", "typing off", "read", "list", "draft"};
        QTest::newRow("draft already sent") << "" << 1600
            << QStringList{"typing on", "draft", "typing off", "read", "list"};
        QTest::newRow("topic") << "t1" << 100 << QStringList{"typing on", "typing off", "read", "list"};
        QTest::newRow("typing already off") << "" << 3100
            << QStringList{"typing on", "draft", "typing off", "read", "list"};
    }
    void disposeOrder()
    {
        QFETCH(QString, topic);
        QFETCH(int, waitMs);
        QFETCH(QStringList, events);
        ChatRoomController::Params p{kRoom};
        if (!topic.isEmpty())
            p.topicId = topic;
        auto r = room(p);
        r->open();
        m_messenger.events.clear();
        r->composerTextChanged(QStringLiteral("hello"));
        m_clock.advance(waitMs);
        r->close();
        QCOMPARE(m_messenger.names(), events);
        if (events.contains(u"draft"))
            QCOMPARE(m_messenger.sent<SaveDraft>().last().text, u"hello");
        QCOMPARE(m_clock.pendingTimers(), 0);
        m_clock.advance(5000);
        QCOMPARE(m_messenger.names(), events);
    }

    // Read-state pushes: only this conversation's and only with a user; a bad time is a
    // cursor without time; a known user's cursor is replaced in place.
    void readStatePushes()
    {
        m_realtime.participants = {Json{{"userId", "u2"}, {"lastReadAt", "2026-01-05T09:00:00Z"}},
                                   Json{{"userId", "me"}, {"lastReadAt", nullptr}}};
        auto r = room();
        r->open();
        QCOMPARE(r->readCursors().size(), 2);
        const QList<ParticipantCursor> before = r->readCursors();
        m_realtime.pushRead(Json{{"conversationId", "c2"}, {"userId", "u2"}, {"lastReadAt", "2026-01-05T10:00:00Z"}});
        m_realtime.pushRead(Json{{"conversationId", "c1"}, {"lastReadAt", "2026-01-05T10:00:00Z"}});
        m_realtime.pushRead(Json{{"conversationId", "c1"}, {"userId", 5}});
        QCOMPARE(r->readCursors(), before);
        m_realtime.pushRead(Json{{"conversationId", "c1"}, {"userId", "u2"}, {"lastReadAt", "2026-01-05T10:00:00Z"}});
        QCOMPARE(r->readCursors()[0], (ParticipantCursor{QStringLiteral("u2"), IsoDateTime::parse(QStringLiteral("2026-01-05T10:00:00Z"))}));
        m_realtime.pushRead(Json{{"conversationId", "c1"}, {"userId", "u3"}, {"lastReadAt", "yesterday"}});
        QCOMPARE(r->readCursors().size(), 3);
        QCOMPARE(r->readCursors()[2], (ParticipantCursor{QStringLiteral("u3"), std::nullopt}));
    }

    // A failed read-state request leaves the cursors as they were.
    void readStateFailure()
    {
        m_realtime.fail = true;
        auto r = room();
        r->open();
        QVERIFY(r->readCursors().isEmpty());
    }

    // Older pages: only within 300 of the top, at most once per 1,000 ms, not while one is
    // pending or none is left.
    void olderPages()
    {
        auto r = room();
        r->open();
        m_messenger.publish(stateWith({msg("m3", "u2", 3), msg("m4", "u2", 4)}, QStringLiteral("m3")));
        m_messenger.events.clear();
        QSignalSpy jump(r.get(), &ChatRoomController::showJumpToBottomChanged);

        r->scrolled(600, 1000); // 400 from the top
        QCOMPARE(m_messenger.names(), QStringList{});
        QVERIFY(r->showJumpToBottom());
        QCOMPARE(jump.count(), 1);
        r->scrolled(750, 1000);
        r->scrolled(760, 1000); // pending: no second request
        QCOMPARE(m_messenger.names(), QStringList{"older"});

        m_clock.advance(500);
        m_messenger.publish(stateWith({msg("m1", "u2", 1), msg("m2", "u2", 2), msg("m3", "u2", 3), msg("m4", "u2", 4)}, QStringLiteral("m1")));
        r->scrolled(1900, 2000); // within a second of the last request
        QCOMPARE(m_messenger.names(), (QStringList{"older", "read"}));
        m_clock.advance(500);
        r->scrolled(1950, 2000);
        QCOMPARE(m_messenger.names(), (QStringList{"older", "read", "older"}));

        // No older page left: nothing more, whatever the offset.
        m_clock.advance(2000);
        m_messenger.publish(stateWith({msg("m0", "u2", 0), msg("m1", "u2", 1), msg("m2", "u2", 2), msg("m3", "u2", 3), msg("m4", "u2", 4)}));
        m_clock.advance(2000);
        r->scrolled(2990, 3000);
        QCOMPARE(m_messenger.sent<LoadMoreMessages>().size(), 2);
        r->scrolled(10, 3000);
        QVERIFY(!r->showJumpToBottom());
    }

    // A list too short to scroll asks for older pages by itself: after each page, once the
    // second since the last request is over, until the history ends; nothing after that.
    void olderPagesFillAShortView()
    {
        auto r = room();
        r->open();
        m_messenger.publish(stateWith({msg("m5", "u2", 5)}, QStringLiteral("m5")));
        m_messenger.events.clear();
        r->scrolled(0, 0); // laid out: nothing to scroll
        QCOMPARE(m_messenger.sent<LoadMoreMessages>().size(), 1);
        m_clock.advance(200);
        m_messenger.publish(stateWith({msg("m4", "u2", 4), msg("m5", "u2", 5)}, QStringLiteral("m4")));
        QCOMPARE(m_messenger.sent<LoadMoreMessages>().size(), 1); // not within the second
        m_clock.advance(800);
        QCOMPARE(m_messenger.sent<LoadMoreMessages>().size(), 2); // without any scrolling
        m_clock.advance(1000);
        m_messenger.publish(stateWith({msg("m3", "u2", 3), msg("m4", "u2", 4), msg("m5", "u2", 5)}));
        m_clock.advance(5000);
        QCOMPARE(m_messenger.sent<LoadMoreMessages>().size(), 2);
    }

    // A short list shown before its history was known to go on (the messages that came live
    // before the room opened, then the first page's cursor) asks for older pages by itself: it
    // stayed short for good, as nothing scrolls a list that cannot scroll.
    void olderPagesOnceTheHistoryGoesOn()
    {
        auto r = room();
        r->open();
        const QList<MessageEntity> live{msg("m7", "u2", 7), msg("m8", "u2", 8), msg("m9", "u2", 9)};
        m_messenger.publish(stateWith(live));
        m_messenger.events.clear();
        r->scrolled(0, 0); // laid out: nothing to scroll, no history known
        QCOMPARE(m_messenger.sent<LoadMoreMessages>().size(), 0);
        m_messenger.publish(stateWith(live, QStringLiteral("m7")));
        QCOMPARE(m_messenger.sent<LoadMoreMessages>().size(), 1);
    }

    // The unread anchor: the first message of someone else after the own cursor, never an
    // own or system one; none without an own cursor, nor when everything was read.
    void unreadAnchor_data()
    {
        QTest::addColumn<QVariant>("ownCursor"); // minute, or "none" for no cursor, invalid for null time
        QTest::addColumn<QString>("anchor");
        QTest::newRow("after minute 1") << QVariant(1) << "m4";
        QTest::newRow("null time: the first of others") << QVariant() << "m1";
        QTest::newRow("everything read") << QVariant(9) << "";
        QTest::newRow("no own cursor") << QVariant(QStringLiteral("none")) << "";
    }
    void unreadAnchor()
    {
        QFETCH(QVariant, ownCursor);
        QFETCH(QString, anchor);
        Json own{{"userId", "me"}, {"lastReadAt", nullptr}};
        if (ownCursor.typeId() == QMetaType::Int)
            own["lastReadAt"] = toStd(minute(ownCursor.toInt()).toIsoString());
        m_realtime.participants = {Json{{"userId", "u2"}, {"lastReadAt", nullptr}}};
        if (ownCursor.toString() != u"none")
            m_realtime.participants << own;
        m_messenger.current = stateWith({msg("m1", "u2", 1), msg("m2", "me", 2), msg("m3", "u2", 3, true),
                                         msg("m4", "u2", 4), msg("m5", "u2", 5)});
        auto r = room();
        QSignalSpy position(r.get(), &ChatRoomController::positionAtRow);
        r->open();
        QCOMPARE(r->unreadAnchorId().value_or(QString()), anchor);
        // Known on opening: the list is placed there before it is shown, not scrolled after.
        QVERIFY(r->placed());
        QCOMPARE(position.count(), 0);
        // Newest at row 0: the anchor's row counts from the newest end.
        QCOMPARE(r->anchorRow(), anchor.isEmpty() ? -1 : anchor == u"m4" ? 1 : 4);
        if (!anchor.isEmpty())
            QVERIFY(r->bubbleModel()->context().unreadAnchorId == anchor);
    }

    // With unread messages the list waits for the read marks that tell the first of them
    // (shown there), but not for ever: without an answer it opens at the newest end. A
    // conversation with nothing unread does not wait. An anchor found after the list was
    // shown scrolls to it.
    void placedWaitsForTheAnchor_data()
    {
        QTest::addColumn<int>("unread");
        QTest::addColumn<QString>("cursorAt"); // "push", "never"
        QTest::newRow("unread, marks come") << 2 << "push";
        QTest::newRow("unread, no marks") << 2 << "never";
        QTest::newRow("nothing unread") << 0 << "push";
    }
    void placedWaitsForTheAnchor()
    {
        QFETCH(int, unread);
        QFETCH(QString, cursorAt);
        m_realtime.participants.clear();
        MessengerState s = stateWith({msg("m1", "u2", 1), msg("m2", "u2", 2), msg("m3", "u2", 3)});
        s.conversations[0].unreadCount = unread;
        m_messenger.current = s;
        auto r = room();
        QSignalSpy position(r.get(), &ChatRoomController::positionAtRow);
        r->open();
        QCOMPARE(r->placed(), unread == 0);
        if (cursorAt == u"push") {
            m_realtime.pushRead(Json{{"conversationId", "c1"}, {"userId", "me"},
                                     {"lastReadAt", toStd(minute(1).toIsoString())}});
            QVERIFY(r->placed());
            QCOMPARE(r->anchorRow(), 1); // m2
            QCOMPARE(position.count(), unread == 0 ? 1 : 0);
        } else {
            m_clock.advance(ChatRoomController::kPlaceWaitMs - 1);
            QVERIFY(!r->placed());
            m_clock.advance(1);
            QVERIFY(r->placed());
            QCOMPARE(r->anchorRow(), -1);
        }
    }

    // Unread messages beyond the first page: while everything loaded came after the read
    // mark the room asks for older pages before it places the list, then opens at the first
    // unread message, not at the oldest one loaded.
    void anchorBeyondTheFirstPage()
    {
        const auto pageFrom = [this](int first) {
            QList<MessageEntity> list;
            for (int n = first; n <= 10; ++n)
                list << msg(QStringLiteral("m%1").arg(n), QStringLiteral("u2"), n);
            return stateWith(list, QStringLiteral("m%1").arg(first));
        };
        MessengerState s = pageFrom(9);
        s.conversations[0].unreadCount = 6;
        m_messenger.current = s;
        m_realtime.participants = {Json{{"userId", "me"}, {"lastReadAt", toStd(minute(4).toIsoString())}}};
        auto r = room();
        r->open();
        for (int first = 7; first >= 3; first -= 2) {
            QVERIFY(!r->placed());
            QVERIFY(!r->unreadAnchorId());
            QCOMPARE(m_messenger.sent<LoadMoreMessages>().size(), (9 - first) / 2);
            m_messenger.publish(pageFrom(first));
        }
        QCOMPARE(m_messenger.sent<LoadMoreMessages>().size(), 3);
        QCOMPARE(r->unreadAnchorId(), std::optional<QString>(QStringLiteral("m5")));
        QVERIFY(r->placed());
        QCOMPARE(r->anchorRow(), 5);
    }

    // An anchor missing at first (no cursors yet) is resolved once the own cursor arrives,
    // and only once.
    void anchorAfterCursorPush()
    {
        m_messenger.current = stateWith({msg("m1", "u2", 1), msg("m2", "u2", 2)});
        auto r = room();
        r->open();
        QVERIFY(!r->unreadAnchorId());
        m_realtime.pushRead(Json{{"conversationId", "c1"}, {"userId", "me"}, {"lastReadAt", toStd(minute(1).toIsoString())}});
        QCOMPARE(r->unreadAnchorId(), std::optional<QString>(QStringLiteral("m2")));
        m_realtime.pushRead(Json{{"conversationId", "c1"}, {"userId", "me"}, {"lastReadAt", nullptr}});
        QCOMPARE(r->unreadAnchorId(), std::optional<QString>(QStringLiteral("m2")));
    }

    // Seen messages of others become one mark 400 ms after the last one, naming the newest
    // seen; own messages never count; later marks repeat it until a newer one is seen.
    void seenMarks()
    {
        m_messenger.current = stateWith({msg("m1", "u2", 1), msg("m2", "u2", 2, true), msg("m3", "me", 3)});
        auto r = room();
        r->open();
        r->messageSeen(QStringLiteral("m2"));
        m_clock.advance(300);
        r->messageSeen(QStringLiteral("m1"));
        r->messageSeen(QStringLiteral("m3"));
        m_clock.advance(399);
        QCOMPARE(m_realtime.marks.size(), 0);
        m_clock.advance(1);
        QCOMPARE(m_realtime.marks.size(), 1);
        QCOMPARE(m_realtime.marks[0].messageId, u"m2");
        QCOMPARE(m_realtime.marks[0].upTo, minute(2));
        QCOMPARE(m_realtime.marks[0].conversationId, kRoom);
        r->messageSeen(QStringLiteral("m1"));
        m_clock.advance(400);
        QCOMPARE(m_realtime.marks.size(), 2);
        QCOMPARE(m_realtime.marks[1].messageId, u"m2");
    }

    // While the window is away nothing is marked; growth then is marked once it is back,
    // and the list still moves to the newest message.
    void readWhileAway()
    {
        m_messenger.current = stateWith({msg("m1", "u2", 1)});
        auto r = room();
        r->open();
        m_messenger.events.clear();
        QSignalSpy newest(r.get(), &ChatRoomController::scrollToNewest);
        m_lifecycle.setState(AppLifecycleState::Hidden);
        r->messageSeen(QStringLiteral("m1"));
        m_messenger.publish(stateWith({msg("m1", "u2", 1), msg("m2", "u2", 2)}));
        m_clock.advance(1000);
        QCOMPARE(m_realtime.marks.size(), 0);
        QCOMPARE(m_messenger.names(), QStringList{});
        QCOMPARE(newest.count(), 1);
        m_lifecycle.setState(AppLifecycleState::Resumed);
        QCOMPARE(m_messenger.names(), QStringList{"read"});
        m_lifecycle.setState(AppLifecycleState::Hidden);
        m_lifecycle.setState(AppLifecycleState::Resumed);
        QCOMPARE(m_messenger.names(), QStringList{"read"});
    }

    // A deep link three pages back: one older page per growth until the page holding it
    // arrives, then it is the current hit and shown; no jump to the newest meanwhile.
    void deepLinkThreePagesBack()
    {
        ChatRoomController::Params p{kRoom};
        p.highlightMessageId = QStringLiteral("m2");
        auto r = room(p);
        QSignalSpy position(r.get(), &ChatRoomController::positionAtRow);
        QSignalSpy newest(r.get(), &ChatRoomController::scrollToNewest);
        r->open();
        QList<MessageEntity> all;
        for (int i = 1; i <= 8; ++i)
            all << msg(QStringLiteral("m%1").arg(i), QStringLiteral("u2"), i);
        for (int page = 1; page <= 4; ++page) {
            const QList<MessageEntity> shown = all.mid(8 - 2 * page);
            m_messenger.publish(stateWith(shown, page < 4 ? std::optional<QString>(shown.first().id) : std::nullopt));
            QCOMPARE(m_messenger.sent<LoadMoreMessages>().size(), std::min(page, 3));
        }
        QCOMPARE(position.count(), 1);
        QCOMPARE(position.at(0).at(0).toInt(), 6); // m2 is the second oldest of eight
        QCOMPARE(r->currentMatch(), std::optional<int>(1));
        QCOMPARE(newest.count(), 0);
        // Handled once: more growth scrolls to the newest as usual.
        all << msg(QStringLiteral("m9"), QStringLiteral("u2"), 9);
        m_messenger.publish(stateWith(all));
        QCOMPARE(newest.count(), 1);
        QCOMPARE(position.count(), 1);
    }

    // A deep link that is never found gives up after 5 pages.
    void deepLinkGivesUp()
    {
        ChatRoomController::Params p{kRoom};
        p.highlightMessageId = QStringLiteral("gone");
        auto r = room(p);
        r->open();
        QList<MessageEntity> shown;
        for (int i = 20; i > 10; --i) {
            shown.prepend(msg(QStringLiteral("m%1").arg(i), QStringLiteral("u2"), i));
            m_messenger.publish(stateWith(shown, QStringLiteral("more")));
        }
        QCOMPARE(m_messenger.sent<LoadMoreMessages>().size(), 5);
    }

    // A quote of a message that is not loaded says so and does not move; a loaded one is
    // shown as the current hit.
    void quoteJumps()
    {
        m_messenger.current = stateWith({msg("m1", "u2", 1), msg("m2", "u2", 2), msg("m3", "me", 3)});
        auto r = room();
        r->open();
        QSignalSpy position(r.get(), &ChatRoomController::positionAtRow);
        QSignalSpy notice(r.get(), &ChatRoomController::notice);
        r->quoteTapped(QStringLiteral("old"));
        QCOMPARE(notice.count(), 1);
        QCOMPARE(notice.at(0).at(0).toString(), u"Original not loaded — scroll up to find it");
        QCOMPARE(position.count(), 0);
        r->quoteTapped(QStringLiteral("m1"));
        QCOMPARE(position.count(), 1);
        QCOMPARE(position.at(0).at(0).toInt(), 2);
        QCOMPARE(r->currentMatch(), std::optional<int>(0));
    }

    // Disconnect and reconnect pushes drive the banner; a socket error becomes a notice and
    // is cleared, without marking anything read.
    void connectionAndErrors()
    {
        auto r = room();
        r->open();
        QVERIFY(!r->socketDisconnected());
        m_realtime.drop();
        QVERIFY(r->socketDisconnected());
        m_realtime.back();
        QVERIFY(!r->socketDisconnected());
        m_messenger.events.clear();
        QSignalSpy notice(r.get(), &ChatRoomController::notice);
        MessengerState s = stateWith({msg("m1", "u2", 1)});
        s.socketError = QStringLiteral("Rate limited");
        m_messenger.publish(s);
        QCOMPARE(notice.count(), 1);
        QCOMPARE(m_messenger.names(), QStringList{"clear error"});
        r->close();
        m_realtime.drop();
        QVERIFY(!r->socketDisconnected());
    }

    // Pending messages take no reply or reaction; system lines no actions; a reply to the
    // user's own message is labelled "You".
    void bubbleActions()
    {
        m_messenger.current = stateWith({msg("m1", "u2", 1), msg("s1", "u2", 2, true), msg("m2", "me", 3), msg("temp_x", "me", 4)});
        auto r = room();
        r->open();
        m_messenger.events.clear();
        QSignalSpy replies(r.get(), &ChatRoomController::replyRequested);
        QSignalSpy actions(r.get(), &ChatRoomController::messageActionsRequested);
        for (const char *id : {"m1", "s1", "m2", "temp_x"}) {
            r->reply(QString::fromLatin1(id));
            r->react(QString::fromLatin1(id), QStringLiteral("👍"));
            r->showMessageActions(QString::fromLatin1(id));
        }
        QCOMPARE(replies.count(), 2);
        QCOMPARE(replies.at(0).at(1).toString(), u"Bob");
        QCOMPARE(replies.at(1).at(1).toString(), u"You");
        QCOMPARE(m_messenger.sent<ReactToMessage>().size(), 2);
        QCOMPARE(actions.count(), 3);
    }

    // Selection: back and Esc clear it instead of leaving; system lines are not selectable;
    // at most 50.
    void selectionGuardsLeaving()
    {
        QList<MessageEntity> list{msg("s1", "u2", 0, true)};
        for (int i = 1; i <= 51; ++i)
            list << msg(QStringLiteral("m%1").arg(i), QStringLiteral("u2"), i);
        m_messenger.current = stateWith(list);
        auto r = room();
        r->open();
        QVERIFY(r->mayLeave());
        r->toggleSelect(QStringLiteral("s1"));
        QVERIFY(!r->selectionMode());
        QSignalSpy notice(r.get(), &ChatRoomController::notice);
        for (int i = 1; i <= 51; ++i)
            r->toggleSelect(QStringLiteral("m%1").arg(i));
        QCOMPARE(r->selectedCount(), 50);
        QCOMPARE(notice.count(), 1);
        r->toggleSelect(QStringLiteral("m1"));
        QCOMPARE(r->selectedCount(), 49);
        QVERIFY(r->bubbleModel()->context().selected.contains(QStringLiteral("m2")));
        QVERIFY(!r->mayLeave());
        QVERIFY(!r->selectionMode());
        QVERIFY(r->mayLeave());
    }

    // Accept reads the key from the state (never from the view), dismisses every card and
    // pushes the call with the key in memory; Reject only dismisses.
    void callInviteCard()
    {
        MessageEntity card = msg("call_invite_room 1", "u2", 1, true);
        card.content = QStringLiteral(R"({"action":"call_invite","roomName":"room 1","fromUserId":"u2","fromUserName":"Bob","e2eeKey":"secret+key"})");
        m_messenger.current = stateWith({card});
        auto r = room();
        r->open();
        m_messenger.events.clear();
        r->rejectCallInvite();
        r->acceptCallInvite(card.id);
        QCOMPARE(m_messenger.names(), (QStringList{"dismiss", "dismiss"}));
        QCOMPARE(m_pushes.size(), 1);
        QCOMPARE(m_pushes[0].first, u"/dashboard/voice?room=room%201&convId=c1&incoming=1&callee=Bob");
        QCOMPARE(m_pushes[0].second.value(QStringLiteral("e2ee")).toString(), u"secret+key");
    }

    // The block check asks for the other user as one path segment and sets the bottom; an
    // id that cannot be a segment is never asked about.
    void blockStatus_data()
    {
        QTest::addColumn<QString>("otherId");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("mode");
        QTest::newRow("blocked by them") << "u/2" << "/messenger/contacts/check/u%2F2" << int(ChatRoomController::Blocked);
        QTest::newRow("dot dot") << ".." << "" << int(ChatRoomController::Composer);
    }
    void blockStatus()
    {
        QFETCH(QString, otherId);
        QFETCH(QString, path);
        QFETCH(int, mode);
        ConversationEntity c = direct();
        c.otherUserId = otherId;
        m_messenger.current.conversations = {c};
        m_check = Json{{"isBlocked", true}, {"isContact", true}};
        auto r = room();
        r->open();
        QCOMPARE(m_gets, path.isEmpty() ? QStringList{} : QStringList{path});
        QCOMPARE(r->bottomMode(), mode);
        if (mode == ChatRoomController::Blocked)
            QCOMPARE(r->bottomNotice(), u"You have been blocked by this user");
    }

    // A tapped mention opens the profile of the user whose handle matches exactly (case
    // aside), through the router with the id as one segment; no match says so.
    void mentionOpensProfile()
    {
        auto r = room();
        r->open();
        QSignalSpy notice(r.get(), &ChatRoomController::notice);
        r->openProfileByHandle(QStringLiteral("ann"));
        QCOMPARE(m_pushes.size(), 1);
        QCOMPARE(m_pushes[0].first, u"/dashboard/user/u%2F7");
        r->openProfileByHandle(QStringLiteral("bob"));
        QCOMPARE(notice.count(), 1);
        QCOMPARE(notice.at(0).at(0).toString(), u"User not found");
        r->openProfileByHandle(QStringLiteral("broken"));
        QCOMPARE(notice.count(), 1);
        QCOMPARE(m_pushes.size(), 1);
    }

    // The header: topic over group name, group counts, a nameless room, and where the title
    // leads.
    void header()
    {
        ConversationEntity g{.id = QStringLiteral("g/1"), .participantIds = {}};
        g.type = QStringLiteral("GROUP");
        g.participantCount = 3;
        m_messenger.current.conversations = {g};
        ChatRoomController::Params p{QStringLiteral("g/1")};
        p.topicTitle = QStringLiteral("Release");
        auto topicRoom = room(p);
        topicRoom->open();
        QCOMPARE(topicRoom->title(), u"Release");
        QCOMPARE(topicRoom->subtitle(), u"Group");
        topicRoom->openTitle();
        QCOMPARE(m_pushes.last().first, u"/dashboard/messenger/g%2F1/settings");

        auto groupRoom = room({QStringLiteral("g/1")});
        groupRoom->open();
        QCOMPARE(groupRoom->title(), u"Group");
        QCOMPARE(groupRoom->subtitle(), u"3 participants");
        QCOMPARE(groupRoom->avatarLetter(), u"G");

        auto lost = room({QStringLiteral("nowhere")});
        lost->open();
        QCOMPARE(lost->title(), Localization::instance().current().chatDialog());
        QCOMPARE(lost->avatarLetter(), u"?");
        QVERIFY(!lost->titleTappable());
        QCOMPARE(lost->bottomMode(), int(ChatRoomController::Composer));
    }
};

ORVEL_TEST(TstChatRoomController)
#include "tst_chat_room_controller.moc"
