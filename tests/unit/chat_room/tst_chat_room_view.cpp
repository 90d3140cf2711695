#include "core/theme/app_colors.h"
#include "core/utils/log_capture.h"
#include "features/messenger/presentation/chat_room/chat_room_controller.h"
#include "l10n/localization.h"
#include "support/fake_clock.h"
#include "support/quick_find.h"
#include "support/test_registry.h"
#include "unit/chat_room/chat_room_fakes.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include "support/qml_plugin_import.h"

#include <qcoro/qcorotimer.h>

ORVEL_IMPORT_QML_PLUGIN(OrvelId_MessengerPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_PresencePlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_SettingsPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_ThemePlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_UiPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_L10nPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_RouterPlugin)

using namespace orvel;
using namespace orvel::test;

namespace {

const QString kViewRoom = QStringLiteral("c1");
const QUrl kScreen(QStringLiteral("qrc:/OrvelId/Messenger/ChatRoomScreen.qml"));

MessageEntity viewMsg(int n, const QString &sender)
{
    return MessageEntity{.id = QStringLiteral("m%1").arg(n), .conversationId = kViewRoom,
                         .senderId = sender, .content = QStringLiteral("Message number %1").arg(n),
                         .sentAt = IsoDateTime::fromQDateTime(
                             QDateTime(QDate(2026, 1, 5), QTime(8, 0), Qt::UTC).addSecs(60 * n))};
}

} // namespace

// The room's list in a window: selection band and the pop guard, swipe to reply, and rows
// that survive an older page.
class TstChatRoomView : public QObject
{
    Q_OBJECT

    FakeClock m_clock;
    FakeRoomMessenger m_messenger;
    FakeRoomRealtime m_realtime;
    std::unique_ptr<ChatRoomController> m_room;
    std::unique_ptr<QQuickView> m_view;

    MessengerState stateFrom(int first, int last)
    {
        MessengerState s = m_messenger.current;
        QList<MessageEntity> list;
        for (int n = first; n <= last; ++n)
            list << viewMsg(n, n % 2 ? QStringLiteral("u2") : QStringLiteral("me"));
        s.messages.insert(kViewRoom, list);
        s.nextCursors.insert(kViewRoom, first > 1 ? std::optional<QString>(QStringLiteral("m%1").arg(first)) : std::nullopt);
        return s;
    }
    QQuickItem *find(const QString &name) const
    {
        return qobject_cast<QQuickItem *>(findIn(m_view->contentItem(), name));
    }
    QPoint centre(QQuickItem *item) const
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    // A horizontal drag from the centre of the row's bubble through the given distances.
    void swipe(const QString &messageId, const QList<int> &distances, bool onText = false)
    {
        auto *bubble = qobject_cast<QQuickItem *>(
            findIn(find(QStringLiteral("message_") + messageId), QStringLiteral("bubble")));
        QVERIFY(bubble);
        auto *text = qobject_cast<QQuickItem *>(findIn(bubble, QStringLiteral("messageText")));
        QVERIFY(text);
        // On the bubble's padding below its text, or on the first word of the text.
        const QPoint start = onText ? text->mapToScene(QPointF(10, text->height() / 2)).toPoint()
                                    : bubble->mapToScene(QPointF(6, bubble->height() - 4)).toPoint();
        QTest::mousePress(m_view.get(), Qt::LeftButton, {}, start);
        for (int d : distances) {
            // Small steps, as a hand moves.
            QTest::mouseMove(m_view.get(), start + QPoint(d / 2, 0), 10);
            QTest::mouseMove(m_view.get(), start + QPoint(d, 0), 10);
        }
        QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, start + QPoint(distances.last(), 0), 10);
    }

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        Localization::instance().setLocaleName(QStringLiteral("en"));
    }
    void init()
    {
        m_messenger.current = MessengerState{};
        m_messenger.current.currentUserId = QStringLiteral("me");
        ConversationEntity c{.id = kViewRoom, .participantIds = {QStringLiteral("me"), QStringLiteral("u2")}};
        c.otherUserId = QStringLiteral("u2");
        c.otherUserName = QStringLiteral("Bob");
        m_messenger.current.conversations = {c};
        m_messenger.current = stateFrom(21, 40);
        m_realtime.participants.clear();
        openRoom();
        QTRY_VERIFY(find(QStringLiteral("message_m40")));
    }
    // The room over the messenger's current state, in a window of 700 x 900.
    void openRoom(std::function<QCoro::Task<Json>(QString)> get = {})
    {
        m_view.reset();
        m_room.reset();
        ChatRoomController::Deps d;
        d.messenger = &m_messenger;
        d.clock = &m_clock;
        d.realtime = &m_realtime;
        d.get = std::move(get);
        m_realtime.marks.clear();
        d.rows = followingRows(m_messenger, kViewRoom);
        m_room = std::make_unique<ChatRoomController>(std::move(d), ChatRoomController::Params{kViewRoom});

        m_view = std::make_unique<QQuickView>();
        m_view->engine()->addImportPath(QStringLiteral("qrc:/"));
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->resize(700, 900);
        QQmlComponent component(m_view->engine(), kScreen);
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        auto *root = qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{QStringLiteral("viewModel"), QVariant::fromValue(m_room.get())}}));
        QVERIFY(root);
        m_view->setContent(kScreen, &component, root);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }
    void cleanup()
    {
        m_view.reset();
        m_room.reset();
    }

    // A selected row stands on the band; Esc clears the selection instead of leaving, and
    // only then lets the page go.
    void selectionBandAndPopGuard()
    {
        QQuickItem *row = find(QStringLiteral("message_m39"));
        QVERIFY(row);
        QQuickItem *band = qobject_cast<QQuickItem *>(findIn(row, QStringLiteral("selectionBand")));
        QVERIFY(band && !band->isVisible());
        m_room->toggleSelect(QStringLiteral("m39"));
        QTRY_VERIFY(band->isVisible());
        // In selection mode a tap on another bubble toggles it.
        QQuickItem *other = qobject_cast<QQuickItem *>(findIn(find(QStringLiteral("message_m37")), QStringLiteral("bubble")));
        QVERIFY(other);
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, centre(other));
        QTRY_COMPARE(m_room->selectedCount(), 2);

        m_view->rootObject()->forceActiveFocus();
        QTest::keyClick(m_view.get(), Qt::Key_Escape);
        QVERIFY(!m_room->selectionMode());
        QTRY_VERIFY(!band->isVisible());
        QVERIFY(m_room->mayLeave());
    }

    // Swipe to reply: 50 releases without a reply, 60 replies, and back below 56 after 60
    // still replies.
    void swipeToReply_data()
    {
        QTest::addColumn<QList<int>>("distances");
        QTest::addColumn<bool>("replies");
        QTest::addColumn<bool>("onText");
        QTest::newRow("50") << QList<int>{25, 50} << false << false;
        QTest::newRow("60") << QList<int>{30, 60} << true << false;
        QTest::newRow("60 then 40") << QList<int>{30, 60, 40} << true << false;
        QTest::newRow("60, starting on the text") << QList<int>{30, 60} << true << true;
    }
    void swipeToReply()
    {
        QFETCH(QList<int>, distances);
        QFETCH(bool, replies);
        QFETCH(bool, onText);
        QSignalSpy reply(m_room.get(), &ChatRoomController::replyRequested);
        swipe(QStringLiteral("m39"), distances, onText);
        QTest::qWait(50);
        QCOMPARE(reply.count(), replies ? 1 : 0);
        if (replies)
            QCOMPARE(reply.at(0).at(0).toString(), u"m39");
        // The drag selected nothing, and the swipe filled the composer's reply bar.
        auto *text = qobject_cast<QQuickItem *>(
            findIn(find(QStringLiteral("message_m39")), QStringLiteral("linkifiedEdit")));
        QVERIFY(text);
        QVERIFY(text->property("selectedText").toString().isEmpty());
        QCOMPARE(m_room->composer()->replying(), replies);
    }

    // Text stays selectable: a double click selects the word under it.
    void doubleClickSelectsWord()
    {
        auto *text = qobject_cast<QQuickItem *>(
            findIn(find(QStringLiteral("message_m39")), QStringLiteral("messageText")));
        QVERIFY(text);
        const QPoint at = text->mapToScene(QPointF(10, text->height() / 2)).toPoint();
        QTest::mouseDClick(m_view.get(), Qt::LeftButton, {}, at);
        auto *edit = qobject_cast<QQuickItem *>(findIn(text, QStringLiteral("linkifiedEdit")));
        QTRY_COMPARE(edit->property("selectedText").toString(), u"Message");
    }

    // A right click on a message's text opens the message's actions only: the text field's own
    // copy menu would stay open over them and swallow the next clicks.
    void rightClickOnTextOpensOnlyTheActions()
    {
        QSignalSpy actions(m_room.get(), &ChatRoomController::messageActionsRequested);
        auto *text = qobject_cast<QQuickItem *>(
            findIn(find(QStringLiteral("message_m39")), QStringLiteral("messageText")));
        QVERIFY(text);
        QTest::mouseClick(m_view.get(), Qt::RightButton, {}, centre(text));
        QTRY_COMPARE(actions.count(), 1);
        QCOMPARE(actions.at(0).at(0).toString(), u"m39");
        for (QObject *menu : text->findChildren<QObject *>())
            if (menu->inherits("QQuickPopup"))
                QVERIFY(!menu->property("visible").toBool());
    }

    // The sharp corner of a run's last bubble sits on its sender's side at its own size, also
    // after the row's message changed sides (a reused row).
    void bubbleCornerFollowsTheSide()
    {
        const auto corner = [this](const QString &id) {
            QQuickItem *bubble = qobject_cast<QQuickItem *>(
                findIn(find(QStringLiteral("message_") + id), QStringLiteral("bubble")));
            auto *c = bubble ? qobject_cast<QQuickItem *>(findIn(bubble, QStringLiteral("bubbleCorner"))) : nullptr;
            return std::pair{bubble, c};
        };
        auto [bubble, c] = corner(QStringLiteral("m40"));
        QVERIFY(bubble && c && c->isVisible());
        QCOMPARE(c->x(), bubble->width() - 18);
        QCOMPARE(c->width(), 18.0);
        // The newest message turns out to be the other side's (its row is the same item).
        MessengerState s = stateFrom(21, 40);
        QList<MessageEntity> list = s.messages.value(kViewRoom);
        list.last().senderId = QStringLiteral("u2");
        s.messages.insert(kViewRoom, list);
        m_messenger.publish(s);
        QTRY_COMPARE(c->x(), 0.0);
        QVERIFY(c->isVisible());
        QCOMPARE(c->width(), 18.0);
    }

    // A group whose member calls themself with 300 characters and a right-to-left override:
    // the header and the sender label are cut on one line, the bubble keeps its short text's
    // width (it took the whole width), and no override reaches what is shown.
    void longSpoofedSenderName()
    {
        const QString name = QStringLiteral("Mallory \u202Egnp.exe ") + QString(300, u'x');
        MessengerState s = stateFrom(21, 40);
        s.conversations[0].type = QStringLiteral("GROUP");
        s.conversations[0].name = name;
        QList<MessageEntity> list = s.messages.value(kViewRoom);
        for (MessageEntity &m : list)
            if (m.senderId == u"u2")
                m.senderName = name;
        s.messages.insert(kViewRoom, list);
        m_messenger.publish(s);
        QQuickItem *row = find(QStringLiteral("message_m39"));
        QVERIFY(row);
        auto *label = qobject_cast<QQuickItem *>(findIn(row, QStringLiteral("senderName")));
        QTRY_VERIFY(label && label->isVisible());
        auto *bubble = qobject_cast<QQuickItem *>(findIn(row, QStringLiteral("bubble")));
        QVERIFY(bubble);
        QTRY_VERIFY2(bubble->width() <= 240 + 24 + 0.5, qPrintable(QString::number(bubble->width())));
        QVERIFY(label->property("truncated").toBool());
        QVERIFY(label->property("text").toString().startsWith(u"Mallory gnp.exe"));
        auto *title = find(QStringLiteral("chatTitle"));
        QVERIFY(title);
        QVERIFY(title->property("text").toString().startsWith(u"Mallory gnp.exe"));
        QVERIFY(title->property("truncated").toBool());
        QVERIFY(title->width() <= m_view->width());
    }

    // The list reports the other side's rows it shows as seen: the read mark names the newest
    // of them on screen, not the newer own message below it.
    void shownRowsBecomeTheReadMark()
    {
        const auto marked = [this] {
            m_clock.advance(400);
            return !m_realtime.marks.isEmpty();
        };
        QTRY_VERIFY(marked());
        QCOMPARE(m_realtime.marks.last().messageId, u"m39");
    }

    // Pictures with captions: a caption wraps under its picture, within the bubble, and is
    // laid out without a binding loop on its width (a caption wider than its picture, in a
    // row made or reused while the picture's width was still settling, reported one).
    void picturesWithCaptions()
    {
        const QStringList captions{
            QStringLiteral("[CONTACT]{\"name\":\"Dana\",\"userId\":\"u4\",\"avatar\":\"\"}"),
            QStringLiteral("Evening light over the harbour, taken from the old lighthouse "
                           "before the rain came in"),
            QStringLiteral("Hi")};
        const auto pictures = [&](int shift) {
            MessengerState s = stateFrom(21, 40);
            for (MessageEntity &m : s.messages[kViewRoom]) {
                m.fileUrl = QStringLiteral("https://files.example/%1.png").arg(m.id);
                m.fileType = QStringLiteral("image");
                m.content = captions.at((m.id.mid(1).toInt() + shift) % captions.size());
            }
            return s;
        };
        LogCapture log;
        m_messenger.current = pictures(0);
        openRoom();
        QTRY_VERIFY(find(QStringLiteral("message_m40")));
        // The same rows take other captions (as reused rows do while scrolling).
        m_messenger.publish(pictures(1));
        QVERIFY(frameDrawn(m_view.get()));
        m_messenger.publish(pictures(2));
        QVERIFY(frameDrawn(m_view.get()));
        for (const QString &id : {u"m40"_qs, u"m39"_qs, u"m38"_qs}) {
            QQuickItem *row = find(u"message_"_qs + id);
            QVERIFY(row);
            auto *caption = qobject_cast<QQuickItem *>(findIn(row, QStringLiteral("messageCaption")));
            auto *bubble = qobject_cast<QQuickItem *>(findIn(row, QStringLiteral("bubble")));
            QVERIFY(caption && bubble);
            QTRY_VERIFY(caption->isVisible());
            QVERIFY2(caption->width() <= bubble->width() - 24 + 0.5,
                     qPrintable(QStringLiteral("%1: %2 in %3").arg(id).arg(caption->width()).arg(bubble->width())));
            const bool shortOne = caption->property("text").toString() == u"Hi";
            QCOMPARE(caption->property("lineCount").toInt() == 1, shortOne);
        }
        QStringList loops;
        for (const LogCapture::Entry &e : log.entries())
            if (e.message.contains(u"Binding loop"))
                loops << e.message;
        QCOMPARE(loops, QStringList());
    }

    // Rows are kept by id: a row on screen is the same item after an older page arrived.
    void rowSurvivesOlderPage()
    {
        QPointer<QQuickItem> row = find(QStringLiteral("message_m38"));
        QVERIFY(row);
        const qreal y = row->mapToScene(QPointF()).y();
        m_messenger.publish(stateFrom(1, 40));
        QTRY_COMPARE(m_room->messageCount(), 40);
        QTest::qWait(50);
        QVERIFY(row);
        QCOMPARE(row->objectName(), u"message_m38");
        QCOMPARE(row->mapToScene(QPointF()).y(), y);
    }

    // 200 messages, every third one 1-20 lines long: heights the list cannot guess.
    QQuickItem *mixedRoom()
    {
        MessengerState s = stateFrom(1, 200);
        QList<MessageEntity> &list = s.messages[kViewRoom];
        for (int i = 0; i < list.size(); i += 3)
            list[i].content = QStringLiteral("A long line of text that wraps. ").repeated(1 + i % 20);
        m_messenger.publish(s);
        if (!QTest::qWaitFor([&] { return m_room->messageCount() == 200; }))
            return nullptr;
        return find(QStringLiteral("messageList"));
    }
    // The list's own row at `index` (newest first), not a reused item waiting in its pool.
    static QQuickItem *rowAt(QQuickItem *view, int index)
    {
        QQuickItem *row = nullptr;
        QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row),
                                  Q_ARG(int, index));
        return row;
    }

    // A scroll to a far row (a quote, a pin, a search hit) is reckoned with estimated heights
    // for the rows not yet made; over rows of very different heights it still ends with the
    // row in the middle, and stays there.
    void scrollToFarRowEndsOnIt()
    {
        QQuickItem *view = mixedRoom();
        QVERIFY(view);
        emit m_room->positionAtRow(170); // the 30th message
        const auto offCentre = [&] {
            QQuickItem *row = rowAt(view, 170);
            return row ? row->mapToItem(view, QPointF(0, row->height() / 2)).y() - view->height() / 2
                       : 1e9;
        };
        QTRY_VERIFY(std::abs(offCentre()) < 1);
        QTest::qWait(400); // the scroll has ended
        QVERIFY2(std::abs(offCentre()) < 1, qPrintable(QString::number(offCentre())));
    }

    // Back to the newest message from far up: the newest row ends fully in sight at the
    // bottom, not short of it.
    void scrollToNewestEndsAtTheEnd()
    {
        QQuickItem *view = mixedRoom();
        QVERIFY(view);
        emit m_room->positionAtRow(170);
        QTRY_VERIFY(rowAt(view, 170) && !rowAt(view, 0));
        QTest::qWait(400);

        emit m_room->scrollToNewest(300);
        const auto shortBy = [&] {
            QQuickItem *row = rowAt(view, 0);
            return row ? row->mapToItem(view, QPointF(0, row->height())).y() - view->height() : 1e9;
        };
        QTRY_VERIFY(std::abs(shortBy()) < 1);
        QTest::qWait(400);
        QVERIFY2(std::abs(shortBy()) < 1, qPrintable(QString::number(shortBy())));
    }

    // A chat of pictures opened (and reopened) at its newest message in a tall pane asks for
    // older pages until the pane is filled, by itself; the newest picture stays whole at the
    // bottom as each page arrives, with no jump button.
    void olderPagesKeepTheNewestInPlace()
    {
        const auto pictures = [this](int first) {
            MessengerState s = stateFrom(first, 40);
            for (MessageEntity &m : s.messages[kViewRoom]) {
                m.fileUrl = QStringLiteral("https://files.example/%1.png").arg(m.id);
                m.fileType = QStringLiteral("image");
                m.content.clear();
            }
            return s;
        };
        m_messenger.current = pictures(39);
        m_messenger.events.clear();
        openRoom();
        QQuickItem *view = find(QStringLiteral("messageList"));
        QVERIFY(view);
        const auto newestOffBottom = [&] {
            QQuickItem *row = rowAt(view, 0);
            return row ? row->mapToItem(view, QPointF(0, row->height())).y() - view->height() : 1e9;
        };
        QTRY_VERIFY(std::abs(newestOffBottom()) < 1);
        int answered = 0;
        for (int first = 37; first >= 33; first -= 2, ++answered) {
            QTRY_VERIFY2((m_clock.advance(250), m_messenger.sent<LoadMoreMessages>().size() > answered),
                         qPrintable(QStringLiteral("the unfilled pane asks for the page before %1").arg(first + 2)));
            m_messenger.publish(pictures(first));
            QTest::qWait(60);
            QVERIFY2(std::abs(newestOffBottom()) < 1, qPrintable(QString::number(newestOffBottom())));
            QVERIFY(!m_room->showJumpToBottom());
        }
        // Filled: no further page until the reader scrolls up.
        m_clock.advance(3000);
        QTest::qWait(100);
        QCOMPARE(m_messenger.sent<LoadMoreMessages>().size(), answered);

        // Reopened: it opens at the newest picture over the list it had, and stays there when
        // the fresh first page replaces that list and the pane fills again.
        openRoom();
        view = find(QStringLiteral("messageList"));
        QVERIFY(view);
        QTRY_VERIFY(std::abs(newestOffBottom()) < 1);
        m_messenger.publish(pictures(39));
        QTest::qWait(60);
        QVERIFY2(std::abs(newestOffBottom()) < 1, qPrintable(QString::number(newestOffBottom())));
        for (int first = 37; first >= 33; first -= 2) {
            m_clock.advance(1000);
            QTest::qWait(60);
            m_messenger.publish(pictures(first));
            QTest::qWait(60);
            QVERIFY2(std::abs(newestOffBottom()) < 1, qPrintable(QString::number(newestOffBottom())));
            QVERIFY(!m_room->showJumpToBottom());
        }
    }

    // A chat of 1,000 messages with pictures and polls (whose answers come later) opens on
    // its first shown frame with the anchor in place, the newest message at the bottom or the
    // first unread one at the top, and then nothing on screen moves: no scroll after the
    // frame, no row that grows when its poll comes.
    void opensPlacedAndStill_data()
    {
        QTest::addColumn<int>("unread");
        QTest::newRow("all read: the newest end") << 0;
        QTest::newRow("100 unread: the first unread") << 100;
    }
    void opensPlacedAndStill()
    {
        QFETCH(int, unread);
        const int total = 1000;
        MessengerState s = stateFrom(1, total);
        QList<MessageEntity> &list = s.messages[kViewRoom];
        for (int i = 0; i < total; ++i) {
            MessageEntity &m = list[i];
            m.senderId = i % 3 == 0 ? QStringLiteral("me") : QStringLiteral("u2");
            if (i % 7 == 3) {
                m.fileUrl = QStringLiteral("https://files.example/p%1.png").arg(i);
                m.fileType = QStringLiteral("image");
                m.content.clear();
            } else if (i % 11 == 5) {
                m.content = QStringLiteral("[POLL]{\"pollId\":\"p%1\",\"question\":\"Lunch?\"}").arg(i);
            }
        }
        const int anchorIndex = total - unread; // chronological, 0 first
        if (unread > 0) {
            while (list[anchorIndex].senderId == u"me")
                list[anchorIndex].senderId = QStringLiteral("u2");
            s.conversations[0].unreadCount = unread;
            m_realtime.participants = {Json{{"userId", "me"},
                                            {"lastReadAt", toStd(list[anchorIndex - 1].sentAt.toIsoString())}}};
        }
        s.nextCursors.insert(kViewRoom, std::nullopt);
        m_messenger.current = s;
        // A poll answers after a while, with two options. The contacts check gets the same
        // answer, which names no contact: the notice takes the composer's place after the
        // list is shown.
        openRoom([](QString) -> QCoro::Task<Json> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(150));
            co_return Json{{"question", "Lunch?"},
                           {"options", Json::array({Json{{"id", "o1"}, {"text", "Yes"}, {"votes", Json::array()}},
                                                    Json{{"id", "o2"}, {"text", "No"}, {"votes", Json::array()}}})}};
        });
        QQuickItem *view = find(QStringLiteral("messageList"));
        QVERIFY(view);
        const QString anchorId = list[unread > 0 ? anchorIndex : total - 1].id;

        // Every frame while the list is drawn: where each of its rows stands on screen, as
        // synchronised for drawing (after the frame's layout).
        QList<QHash<QString, qreal>> frames;
        // Rows the list keeps made off screen (its current row, the cache) are not seen.
        const auto shownIn = [](QQuickItem *list, QQuickItem *row) {
            const qreal y = row->mapToItem(list, QPointF()).y();
            return y < list->height() && y + row->height() > 0;
        };
        const auto record = [&] {
            if (!view->isVisible() || view->opacity() <= 0)
                return;
            QHash<QString, qreal> rows;
            for (QQuickItem *row : view->property("contentItem").value<QQuickItem *>()->childItems())
                if (row->isVisible() && row->objectName().startsWith(u"message_") && shownIn(view, row))
                    rows.insert(row->objectName(), row->mapToItem(view, QPointF()).y());
            frames << rows;
        };
        connect(m_view.get(), &QQuickWindow::beforeSynchronizing, this, record, Qt::DirectConnection);
        QTRY_VERIFY(!frames.isEmpty());
        QTest::qWait(1000); // the polls have answered
        disconnect(m_view.get(), &QQuickWindow::beforeSynchronizing, this, nullptr);

        const QHash<QString, qreal> &first = frames.first();
        const QString anchorName = QStringLiteral("message_") + anchorId;
        QVERIFY2(first.contains(anchorName), "the anchor row is not on the first frame");
        auto *anchor = qobject_cast<QQuickItem *>(findIn(view, anchorName));
        QVERIFY(anchor);
        if (unread > 0)
            QCOMPARE(qRound(first.value(anchorName)), 0);
        else
            QCOMPARE(qRound(first.value(anchorName) + anchor->height()), qRound(view->height()));
        // Rows fill the list from its top on the first frame.
        qreal top = 1e9;
        for (qreal y : first)
            top = std::min(top, y);
        QVERIFY2(top <= 0, qPrintable(QString::number(top)));
        for (const QHash<QString, qreal> &frame : std::as_const(frames))
            for (auto it = first.cbegin(); it != first.cend(); ++it)
                if (frame.contains(it.key()))
                    QVERIFY2(std::abs(frame.value(it.key()) - it.value()) < 0.5,
                             qPrintable(it.key() + QStringLiteral(" moved from %1 to %2")
                                                       .arg(it.value()).arg(frame.value(it.key()))));
    }
};

ORVEL_TEST(TstChatRoomView)
#include "tst_chat_room_view.moc"
