#include "app/root_scope.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/url_scheme/app_links_source.h"
#include "e2e/signed_in_client.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"
#include "features/messenger/presentation/chat_room/chat_attachments.h"
#include "features/messenger/presentation/chat_room/chat_composer.h"
#include "features/messenger/presentation/chat_room/chat_room_controller.h"
#include "features/messenger/presentation/chat_room/message_bubble_logic.h"
#include "features/messenger/presentation/conversations/conversations_view_model.h"
#include "support/quick_find.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace orvel;
using namespace orvel::test;
using namespace Qt::StringLiterals;

namespace {

// A messenger_peer process: the other user's whole client, with the lines it printed.
class MessengerPeer
{
public:
    MessengerPeer()
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            m_partial += m_process.readAllStandardOutput();
            qsizetype end;
            while ((end = m_partial.indexOf('\n')) >= 0) {
                if (std::optional<Json> line = parseJson(m_partial.left(end)))
                    m_lines << *line;
                m_partial.remove(0, end + 1);
            }
        });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(ORVEL_MESSENGER_PEER_BINARY), QStringList{});
    }
    ~MessengerPeer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(15000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Sends one command and waits for its answer: "done", a snapshot, or an error (as text).
    std::optional<Json> call(const Json &command, int timeoutMs = 60000)
    {
        const qsizetype from = m_lines.size();
        m_process.write(QByteArray::fromStdString(command.dump() + "\n"));
        const std::string cmd = command.value("cmd", std::string());
        std::optional<Json> answer;
        (void)QTest::qWaitFor(
            [&] {
                for (qsizetype i = from; i < m_lines.size(); ++i) {
                    const Json &l = m_lines.at(i);
                    const std::string event = l.value("event", std::string());
                    if ((event == "done" && l.value("cmd", std::string()) == cmd) ||
                        (event == "snapshot" && cmd == "snapshot") || event == "error") {
                        answer = l;
                        return true;
                    }
                }
                return m_process.state() == QProcess::NotRunning;
            },
            timeoutMs);
        return answer;
    }
    // Runs a command that must succeed.
    bool run(const Json &command)
    {
        const std::optional<Json> answer = call(command);
        if (!answer || answer->value("event", std::string()) != "done") {
            qWarning().noquote() << "peer:" << QString::fromStdString(command.dump()) << "->"
                                 << (answer ? QString::fromStdString(answer->dump()) : u"nothing"_s);
            return false;
        }
        return true;
    }
    Json snapshot() { return call(Json{{"cmd", "snapshot"}}).value_or(Json::object()); }
    // Snapshots until one passes `accepts`; the last one in `last`.
    bool until(const std::function<bool(const Json &)> &accepts, Json &last, int timeoutMs = 20000)
    {
        return QTest::qWaitFor(
            [&] {
                last = snapshot();
                if (accepts(last))
                    return true;
                QTest::qWait(100);
                return false;
            },
            timeoutMs);
    }
    bool quit()
    {
        m_process.write("{\"cmd\":\"quit\"}\n");
        m_process.closeWriteChannel();
        return m_process.waitForFinished(20000) && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
    QList<Json> m_lines;
    QByteArray m_partial;
};

// A key of an object, null when absent (the const operator[] must not meet a missing key).
Json field(const Json &j, const char *key)
{
    return j.is_object() && j.contains(key) ? j.at(key) : Json();
}

const Json *conversationIn(const Json &snapshot, const char *id)
{
    if (!snapshot.contains("conversations"))
        return nullptr;
    for (const Json &c : snapshot["conversations"])
        if (c.value("id", std::string()) == id)
            return &c;
    return nullptr;
}

const Json *messageIn(const Json &snapshot, const QString &content)
{
    if (!snapshot.contains("messages"))
        return nullptr;
    for (const Json &m : snapshot["messages"])
        if (toQString(m.value("content", std::string())) == content)
            return &m;
    return nullptr;
}

bool hasReaction(const QVariant &groups, const QString &emoji, int count)
{
    for (const QVariant &g : groups.toList())
        if (g.toMap().value(u"emoji"_s).toString() == emoji && g.toMap().value(u"count"_s).toInt() == count)
            return true;
    return false;
}

bool hasReaction(const Json &groups, const char *emoji, int count)
{
    if (!groups.is_array())
        return false;
    for (const Json &g : groups)
        if (g.value("emoji", std::string()) == emoji && g.value("count", 0.0) == count)
            return true;
    return false;
}

} // namespace

// Two people on one stand-in, each in a whole client: demo here, driven through its window;
// other in a messenger_peer process. Each step is checked on both sides: the conversation
// list (order, last message, unread badge), the bubbles (quotes, reactions, read marks) and
// polls; the restarted client never draws the empty list.
class TstMessengerTwoClients : public QObject
{
    Q_OBJECT
    StandIn m_standIn;
    std::unique_ptr<ClientDriver> m_demo;

    MessengerBloc &bloc() { return m_demo->registry().get<MessengerBloc>(); }
    ChatRoomController *room()
    {
        QQuickItem *screen = m_demo->find(QStringLiteral("chatRoomScreen"));
        return screen ? screen->property("viewModel").value<ChatRoomController *>() : nullptr;
    }
    std::optional<ConversationEntity> demoConversation(const QString &id)
    {
        for (const ConversationEntity &c : bloc().state().conversations)
            if (c.id == id)
                return c;
        return std::nullopt;
    }
    // The value of `role` in the room's row whose text is `content` (invalid when none).
    QVariant rowValue(const QString &content, const char *role)
    {
        ChatRoomController *r = room();
        if (!r)
            return {};
        QAbstractItemModel *model = r->messageModel();
        const int contentRole = model->roleNames().key("content");
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->data(model->index(row, 0), contentRole).toString() == content)
                return model->data(model->index(row, 0), model->roleNames().key(role));
        return {};
    }
    // A shown item of that name inside the shown item `within`.
    QQuickItem *visibleIn(QQuickItem *within, const QString &name)
    {
        if (!within || !within->isVisible())
            return nullptr;
        if (within->objectName() == name)
            return within;
        for (QQuickItem *child : within->childItems())
            if (QQuickItem *found = visibleIn(child, name))
                return found;
        return nullptr;
    }
    void type(const QString &text)
    {
        for (const QChar ch : text)
            QTest::keyClick(m_demo->window(), ch.toLatin1());
    }
    // A popup of the room (sheets and menus are not in the visual tree while closed).
    QObject *popup(const QString &name)
    {
        for (const char *holder : {"chatRoomScreen", "chatComposer"}) {
            QQuickItem *item = m_demo->find(QString::fromLatin1(holder));
            if (QObject *found = item ? item->findChild<QObject *>(name) : nullptr)
                return found;
        }
        return nullptr;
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
        m_demo.reset();
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    void findTalkReplyReactPollAndRestart()
    {
        QTemporaryDir peerDir;
        QVERIFY(peerDir.isValid());
        const auto tokens = session(m_standIn, 0, QStringLiteral("u-other"));
        const Json start{{"cmd", "start"},
                         {"base", toStd(m_standIn.baseUrl().toString())},
                         {"userId", "u-other"},
                         {"dataDir", toStd(peerDir.filePath(QStringLiteral("data")))},
                         {"keyring", toStd(peerDir.filePath(QStringLiteral("keyring.json")))}};
        auto other = std::make_unique<MessengerPeer>();
        Json first = start;
        first["access"] = toStd(tokens.first);
        first["refresh"] = toStd(tokens.second);
        QVERIFY(other->run(first));

        m_demo = std::make_unique<ClientDriver>(m_standIn);
        m_demo->startSignedIn(SignIn{.userId = QStringLiteral("u-demo")});
        QVERIFY(!QTest::currentTestFailed());
        QTRY_VERIFY_WITH_TIMEOUT(bloc().state().currentUserId == u"u-demo", 15000);
        QTRY_VERIFY_WITH_TIMEOUT(demoConversation(u"c-demo"_s).has_value(), 15000);
        QCOMPARE(demoConversation(u"c-demo"_s)->otherUserName, u"Olga Other"_s);

        // Demo finds Olga, already a contact, by her handle and lands in their conversation
        // with no request sent.
        m_demo->tap(u"messenger_new_chat_fab"_s);
        m_demo->tap(u"newChatEntry"_s);
        QTRY_VERIFY_WITH_TIMEOUT(m_demo->shown(u"userSearchField"_s), 10000);
        m_demo->find(u"userSearchField"_s)->forceActiveFocus();
        type(u"other"_s);
        m_demo->tap(u"userTile_u-other"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_demo->router().location(), u"/dashboard/messenger/c-demo", 15000);
        QTRY_VERIFY_WITH_TIMEOUT(room() && room()->messageCount() >= 2, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(m_demo->shown(u"composerField"_s), 10000);

        // Demo writes; Olga's list moves the conversation up with the text and one unread.
        const QString hello = u"Hello Olga from Demo"_s;
        m_demo->find(u"composerField"_s)->forceActiveFocus();
        type(hello);
        QTest::keyClick(m_demo->window(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(rowValue(hello, "deliveryMark").toInt(), int(DeliveryMark::Sent), 10000);
        Json seen;
        QVERIFY2(other->until([](const Json &s) {
            const Json *c = conversationIn(s, "c-demo");
            return c && c->value("unread", 0) == 1 && c->value("last", std::string()) == "Hello Olga from Demo" &&
                   field(s, "rows").size() > 0 && field(s, "rows")[0].value("conversationId", std::string()) == "c-demo" &&
                   field(s, "rows")[0].value("showsUnread", false);
        }, seen), seen.dump().c_str());
        QVERIFY(!seen.value("emptySeen", true));

        // Olga reads it: her badge clears, demo's bubble turns read.
        QVERIFY(other->run(Json{{"cmd", "open"}, {"id", "c-demo"}}));
        QVERIFY2(other->until([](const Json &s) {
            const Json *c = conversationIn(s, "c-demo");
            return c && c->value("unread", 1) == 0 && messageIn(s, u"Hello Olga from Demo"_s);
        }, seen), seen.dump().c_str());
        QTRY_COMPARE_WITH_TIMEOUT(rowValue(hello, "deliveryMark").toInt(), int(DeliveryMark::Read), 15000);

        // Olga answers; demo sees it in the open room, which marks it read on the service.
        const QString answer = u"Hi Demo, Olga here"_s;
        QVERIFY(other->run(Json{{"cmd", "send"}, {"text", toStd(answer)}}));
        QTRY_VERIFY_WITH_TIMEOUT(rowValue(answer, "messageId").isValid(), 15000);
        const QString answerId = rowValue(answer, "messageId").toString();
        QVERIFY(!answerId.startsWith(u"temp_"));

        // Demo replies through the message's actions: the composer takes the keyboard, the
        // quote shows at once and stays after the echo, and Olga sees it.
        room()->showMessageActions(answerId);
        QObject *actions = popup(u"messageActionsSheet"_s);
        QTRY_VERIFY_WITH_TIMEOUT(actions && actions->property("opened").toBool(), 15000);
        QQuickItem *replyAction = nullptr;
        QTRY_VERIFY((replyAction = visibleIn(qobject_cast<QQuickItem *>(
                         actions->property("contentItem").value<QObject *>()), u"actionReply"_s)));
        QTest::qWait(300);
        m_demo->click(replyAction);
        // The sheet's modal layer takes clicks until it has slid away.
        QTRY_VERIFY_WITH_TIMEOUT(!actions->property("visible").toBool(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(m_demo->shown(u"replyPreviewBar"_s), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(m_demo->find(u"composerField"_s)->hasActiveFocus(), 5000);
        const QString reply = u"Quoted answer"_s;
        type(reply);
        QTest::keyClick(m_demo->window(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(rowValue(reply, "quote").toMap().value(u"id"_s) == answerId, 2000);
        QTRY_VERIFY_WITH_TIMEOUT(!rowValue(reply, "messageId").toString().startsWith(u"temp_") &&
                                     rowValue(reply, "messageId").isValid(), 10000);
        QCOMPARE(rowValue(reply, "quote").toMap().value(u"id"_s).toString(), answerId);
        QVERIFY2(other->until([&](const Json &s) {
            const Json *m = messageIn(s, reply);
            return m && field(*m, "quote").value("id", std::string()) == toStd(answerId);
        }, seen), seen.dump().c_str());

        // Olga reacts to the reply; both bubbles show it.
        QVERIFY(other->run(Json{{"cmd", "react"}, {"content", toStd(reply)}, {"emoji", "👍"}}));
        QTRY_VERIFY_WITH_TIMEOUT(hasReaction(rowValue(reply, "reactionGroups"), u"👍"_s, 1), 10000);
        QVERIFY2(other->until([&](const Json &s) {
            const Json *m = messageIn(s, reply);
            return m && hasReaction(field(*m, "reactionGroups"), "👍", 1);
        }, seen), seen.dump().c_str());

        // Demo makes a poll through the attach menu: both rooms draw it as a poll.
        // An open snack bar takes the first press elsewhere (Qt's overlay, not this screen):
        // wait until the notices have gone, as a user's first click would land after them.
        // (Found through the items: a page's snack bar is not in the window's object tree.)
        const auto snackShown = [this] {
            return shownWithin(m_demo->window()->contentItem(), u"snackBarText"_s) != nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!snackShown(), 15000);
        m_demo->tap(u"attachButton"_s);
        // Looked up again while waiting: the sheet may be made only when first asked for.
        QObject *attach = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((attach = popup(u"attachMenu"_s)) && attach->property("opened").toBool(),
                                 15000);
        QQuickItem *pollEntry = nullptr;
        QTRY_VERIFY((pollEntry = visibleIn(qobject_cast<QQuickItem *>(
                         attach->property("contentItem").value<QObject *>()), u"attach_poll"_s)));
        QTest::qWait(300);
        m_demo->click(pollEntry);
        QObject *sheet = popup(u"createPollSheet"_s);
        QTRY_VERIFY_WITH_TIMEOUT(sheet && sheet->property("opened").toBool(), 15000);
        QQuickItem *sheetItem = qobject_cast<QQuickItem *>(sheet->property("contentItem").value<QObject *>());
        QTRY_VERIFY(visibleIn(sheetItem, u"pollOption1"_s));
        const auto fill = [&](const QString &name, const QString &text) {
            QQuickItem *field = visibleIn(sheetItem, name);
            QVERIFY2(field, qPrintable(name));
            field->forceActiveFocus();
            QTRY_VERIFY(field->hasActiveFocus());
            type(text);
        };
        fill(u"pollQuestion"_s, u"Tea or coffee"_s);
        fill(u"pollOption0"_s, u"Tea"_s);
        fill(u"pollOption1"_s, u"Coffee"_s);
        m_demo->click(visibleIn(sheetItem, u"createPoll"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->property("visible").toBool(), 5000);
        QQuickItem *pollWidget = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((pollWidget = visibleIn(m_demo->find(u"messageList"_s), u"pollWidget"_s)), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(visibleIn(pollWidget, u"pollQuestion"_s) &&
                                     visibleIn(pollWidget, u"pollQuestion"_s)->property("text") == u"Tea or coffee"_s,
                                 10000);
        QVERIFY(!visibleIn(pollWidget, u"pollUnavailable"_s));
        QVERIFY2(other->until([](const Json &s) {
            return field(s, "polls").size() == 1 && field(s, "polls")[0] == "Tea or coffee" &&
                   s.value("pollsUnavailable", 1) == 0;
        }, seen), seen.dump().c_str());

        // Both chats and lists, light and dark.
        QTest::qWait(500);
        m_demo->screenshots(u"messenger_two_clients_demo_chat"_s);
        QVERIFY(other->run(Json{{"cmd", "screenshots"}, {"name", "messenger_two_clients_other_chat"}}));
        m_demo->router().go(u"/dashboard/messenger"_s);
        QTRY_VERIFY_WITH_TIMEOUT(m_demo->shown(u"conversationList"_s), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(demoConversation(u"c-demo"_s) &&
                                     demoConversation(u"c-demo"_s)->unreadCount == 0 &&
                                     demoConversation(u"c-demo"_s)->lastMessageContent.value_or(QString()).startsWith(u"[POLL]"),
                                 15000);
        QCOMPARE(bloc().state().conversations.first().id, u"c-demo"_s);
        m_demo->screenshots(u"messenger_two_clients_demo_list"_s);
        QVERIFY(other->run(Json{{"cmd", "list"}}));
        QVERIFY2(other->until([](const Json &s) {
            const Json *c = conversationIn(s, "c-demo");
            return c && c->value("unread", 1) == 0 && field(s, "rows").size() > 0 &&
                   field(s, "rows")[0].value("conversationId", std::string()) == "c-demo" &&
                   field(s, "rows")[0].value("subtitle", std::string()) == "📊 Tea or coffee";
        }, seen), seen.dump().c_str());
        QVERIFY(other->run(Json{{"cmd", "screenshots"}, {"name", "messenger_two_clients_other_list"}}));

        // Olga's client restarts on its data: the list comes back without an empty frame,
        // and the room keeps its quote, reaction and poll.
        QVERIFY(other->quit());
        other = std::make_unique<MessengerPeer>();
        QVERIFY(other->run(start));
        QVERIFY2(other->until([](const Json &s) {
            const Json *c = conversationIn(s, "c-demo");
            return c && c->value("unread", 1) == 0 && s.value("body", -1) == int(ConversationsViewModel::List);
        }, seen), seen.dump().c_str());
        QVERIFY2(!seen.value("emptySeen", true), seen.dump().c_str());
        QVERIFY(other->run(Json{{"cmd", "open"}, {"id", "c-demo"}}));
        QVERIFY2(other->until([&](const Json &s) {
            const Json *m = messageIn(s, reply);
            return m && field(*m, "quote").value("id", std::string()) == toStd(answerId) &&
                   hasReaction(field(*m, "reactionGroups"), "👍", 1) && field(s, "polls").size() == 1;
        }, seen), seen.dump().c_str());
        QVERIFY(other->quit());
    }

    // What one sends, the other sees and opens: a file and a captioned picture go through the
    // stand-in's upload. The sender's picture shows at once from its own copy; the other side
    // draws it from the service with its caption and opens the file with the sent bytes. (The
    // upload answered a relative address that nobody could open, and the service's loopback
    // host was refused as a local network, so no picture showed on either side.)
    void filesAndPicturesReachTheOtherSide()
    {
        QTemporaryDir peerDir;
        QVERIFY(peerDir.isValid());
        const auto tokens = session(m_standIn, 0, QStringLiteral("u-other"));
        auto other = std::make_unique<MessengerPeer>();
        QVERIFY(other->run(Json{{"cmd", "start"},
                                {"base", toStd(m_standIn.baseUrl().toString())},
                                {"userId", "u-other"},
                                {"dataDir", toStd(peerDir.filePath(QStringLiteral("data")))},
                                {"keyring", toStd(peerDir.filePath(QStringLiteral("keyring.json")))},
                                {"access", toStd(tokens.first)},
                                {"refresh", toStd(tokens.second)}}));
        QVERIFY(other->run(Json{{"cmd", "open"}, {"id", "c-demo"}}));

        m_demo = std::make_unique<ClientDriver>(m_standIn);
        m_demo->startSignedIn(SignIn{.userId = QStringLiteral("u-demo")});
        QVERIFY(!QTest::currentTestFailed());
        m_demo->router().go(u"/dashboard/messenger/c-demo"_s);
        QTRY_VERIFY_WITH_TIMEOUT(room() && room()->messageCount() > 0, 15000);

        QTemporaryDir files;
        QByteArray noteBytes("walk note\n");
        for (int i = 0; i < 256; ++i)
            noteBytes.append(char(i));
        const QString note = files.filePath(u"walk-note.txt"_s);
        {
            QFile out(note);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(noteBytes);
        }
        const QString photo = files.filePath(u"photo.png"_s);
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor(30, 140, 90));
        QVERIFY(image.save(photo));

        ChatRoomController *r = room();
        r->attachments()->stage({PendingFile{note, u"walk-note.txt"_s, std::nullopt}});
        r->composer()->send();
        QTRY_VERIFY_WITH_TIMEOUT(rowValue(u"walk-note.txt"_s, "messageId").isValid() &&
                                     !rowValue(u"walk-note.txt"_s, "messageId").toString().startsWith(u"temp_"),
                                 15000);
        const QString caption = u"Photo with caption"_s;
        r->composer()->setText(caption);
        r->attachments()->stage({PendingFile{photo, u"photo.png"_s, u"image"_s}});
        r->composer()->send();
        QTRY_VERIFY_WITH_TIMEOUT(rowValue(caption, "kind").toInt() == int(ContentKind::Image), 15000);
        const QString fileUrl = rowValue(caption, "fileUrl").toString();
        QVERIFY2(fileUrl.startsWith(m_standIn.baseUrl().toString() + u"/files/"_s), qPrintable(fileUrl));
        QCOMPARE(rowValue(caption, "caption").toString(), caption);

        // The sender's own picture, from the copy it uploaded, with its caption.
        QQuickItem *list = m_demo->find(u"messageList"_s);
        QQuickItem *picture = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((picture = visibleIn(list, u"messageImage"_s)) &&
                                     picture->property("pictureStatus").toInt() == 1, 10000);
        QVERIFY2(picture->property("shownSource").toUrl().isLocalFile(),
                 qPrintable(picture->property("shownSource").toUrl().toString()));
        QQuickItem *shownCaption = visibleIn(list, u"messageCaption"_s);
        QVERIFY(shownCaption);
        QCOMPARE(shownCaption->property("text").toString(), caption);

        // The other side: the picture from the service, its caption, and the file's bytes.
        Json seen;
        QVERIFY2(other->until([&](const Json &s) {
            bool drawn = false;
            for (const Json &p : field(s, "pictures"))
                drawn = drawn || (p.value("status", 0) == 1 &&
                                  p.value("source", std::string()) == toStd(fileUrl));
            bool captioned = false;
            for (const Json &c : field(s, "captions"))
                captioned = captioned || c == toStd(caption);
            return drawn && captioned;
        }, seen), seen.dump().c_str());
        QVERIFY(other->run(Json{{"cmd", "openFile"}, {"name", "walk-note.txt"}}));
        const Json opened = field(other->snapshot(), "opened");
        QCOMPARE(int(opened.size()), 1);
        QFile received(toQString(opened[0].get<std::string>()));
        QVERIFY(received.open(QIODevice::ReadOnly));
        QCOMPARE(received.readAll(), noteBytes);
        QVERIFY(other->run(Json{{"cmd", "screenshots"}, {"name", "messenger_two_clients_other_files"}}));

        // A tap on the picture opens the gallery on it.
        m_demo->screenshots(u"messenger_two_clients_demo_files"_s);
        m_demo->click(picture);
        QTRY_VERIFY_WITH_TIMEOUT(m_demo->shown(u"fullScreenImageGallery"_s), 10000);
        QQuickItem *big = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((big = m_demo->find(u"galleryImage"_s)) &&
                                     big->property("status").toInt() == 1, 10000);
        QCOMPARE(big->property("source").toUrl().toString(), fileUrl);
        QVERIFY(other->quit());
    }

    // Older pages are asked for until the view is full, and a reader who scrolls to the top
    // reaches the first message, however many pages lie between.
    void olderPagesReachTheFirstMessage()
    {
        control(m_standIn, 0, u"/messenger/seed-conversation"_s,
                Json{{"conversationId", "c-long"}, {"userId", "u-demo"}, {"otherUserId", "u-other"}, {"count", 30}});
        control(m_standIn, 0, u"/messenger/page-size"_s, Json{{"size", 3}});
        m_demo = std::make_unique<ClientDriver>(m_standIn);
        m_demo->startSignedIn(SignIn{.userId = QStringLiteral("u-demo")});
        QVERIFY(!QTest::currentTestFailed());
        QTRY_VERIFY_WITH_TIMEOUT(bloc().state().currentUserId == u"u-demo", 15000);
        m_demo->router().go(u"/dashboard/messenger/c-long"_s);
        QTRY_VERIFY_WITH_TIMEOUT(room() && room()->messageCount() >= 3, 15000);
        // Three messages do not fill the window: more pages come without any scrolling.
        QTRY_VERIFY_WITH_TIMEOUT(room()->messageCount() >= 9, 15000);
        auto *list = qobject_cast<QQuickItem *>(m_demo->find(u"messageList"_s));
        QVERIFY(list);
        QTRY_VERIFY_WITH_TIMEOUT(list->property("maxExtent").toReal() > 0, 15000);

        // Pages of ten from here; the reader keeps going to the top.
        control(m_standIn, 0, u"/messenger/page-size"_s, Json{{"size", 10}});
        QVERIFY(QTest::qWaitFor(
            [&] {
                QMetaObject::invokeMethod(list, "positionViewAtEnd");
                QTest::qWait(200);
                return room()->messageCount() == 30 && rowValue(u"message 1"_s, "messageId").isValid() &&
                       visibleIn(list, u"message_c-long-m1"_s);
            },
            30000));
        QVERIFY(!room()->hasMore());
    }
};

ORVEL_TEST(TstMessengerTwoClients)
#include "tst_messenger_two_clients.moc"
