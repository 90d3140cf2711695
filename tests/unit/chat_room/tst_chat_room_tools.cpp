/*
 * Drives ChatRoomTools, and the ChatRoomController it is attached to, over a fake messenger, a
 * fake clock and recording lambdas, then compares what was sent, pushed, copied, requested or
 * shown as a notice. A typical test calls open() to build both objects, publish() to hand them a
 * state, then acts on the tools and reads the recorders, which init() empties beforehand. The fake
 * requests normally finish without suspending, so results can be read right after the call; a Gate
 * holds one open where the waiting itself is under test. The pinned list, the call button, pin
 * rights and save names are tested directly, without the room.
 */
#include "features/messenger/presentation/chat_room/chat_room_controller.h"
#include "features/messenger/presentation/chat_room/chat_room_tools.h"
#include "features/messenger/presentation/chat_room/pinned_messages_controller.h"
#include "core/storage/whole_file.h"
#include "core/theme/rainbow.h"
#include "l10n/localization.h"
#include "support/fake_clock.h"
#include "support/test_registry.h"
#include "unit/chat_room/chat_room_fakes.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <qcoro/qcorosignal.h>

using namespace orvel;
using namespace orvel::test;

// callRoutes_data stores whole conversations in a test column, and QFETCH gets them back through
// the meta-type system, which has to know the type.
Q_DECLARE_METATYPE(orvel::ConversationEntity)

namespace {

// Expected requests and locations spell this id out, as in "subscribe c1" and "convId=c1", so a
// change here has to be made there too.
const QString kToolsRoom = QStringLiteral("c1");

// Gives a time m minutes after a fixed 09:00 UTC start. The offset is added as seconds, so values
// past 59 roll over: 60 gives 10:00.
IsoDateTime toolsMinute(int m)
{
    return IsoDateTime::fromQDateTime(QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC).addSecs(60 * m));
}

// The sender defaults to u2, which is not the current user; a test about one's own message has to
// pass "me". Tests list messages in rising order of "at", oldest first.
MessageEntity toolsMsg(const QString &id, const QString &content, int at, const QString &sender = QStringLiteral("u2"))
{
    return MessageEntity{.id = id, .conversationId = kToolsRoom, .senderId = sender, .content = content,
                         .sentAt = toolsMinute(at)};
}

// Builds the test room's conversation. Leaving the role out keeps myRole unset, which is how a
// channel visitor or a plain group member is expressed here.
ConversationEntity conv(const QString &type, std::optional<QString> role = std::nullopt)
{
    ConversationEntity c{.id = kToolsRoom, .participantIds = {QStringLiteral("me"), QStringLiteral("u2")}};
    c.type = type;
    c.myRole = role;
    c.name = QStringLiteral("Room");
    // A direct chat gets no name of its own, so whatever shows or calls "Bob" has to take it from
    // the other user's fields.
    if (type == u"DIRECT") {
        c.name.reset();
        c.otherUserId = QStringLiteral("u2");
        c.otherUserName = QStringLiteral("Bob");
    }
    return c;
}

// Holds a request open until the test lets it answer.
class Gate : public QObject
{
    Q_OBJECT
public:
    // Read by the pins request once it resumes; the user id request waits on the same signal but
    // ignores this list.
    QList<MessageEntity> answer;
    // The answer is stored before the signal goes out, because the coroutine that opened() resumes
    // reads it from the gate.
    void release(QList<MessageEntity> a)
    {
        answer = std::move(a);
        emit opened();
    }
signals:
    void opened();
};

} // namespace

// The room's header, search, selection, forwarding, calls, pins and message actions over fakes.
class TstChatRoomTools : public QObject
{
    Q_OBJECT

    FakeClock m_clock;
    // The room and its tools keep a pointer to this fake and to the clock. Both are declared
    // before m_room, so they are destroyed after it.
    FakeRoomMessenger m_messenger;
    // The room and the tools push into the same list, so a count taken from it covers both.
    QList<std::pair<QString, QVariantMap>> m_pushes;
    // One "what id" entry per request in call order, for example "subscribe c1" or "pins c1";
    // downloads are entered with their address instead of an id.
    QStringList m_requests;
    // What each save download was told the file's size is, and a refusal it meets.
    QList<std::optional<qint64>> m_expectedSizes;
    // While set, every fake download throws a copy of it; the value stays until a test or init()
    // resets it.
    std::optional<FileNotKeptError> m_downloadRefused;
    QStringList m_copied;
    int m_lines = 0;
    int m_pops = 0;
    // Answer to the user id request. An empty optional means that no user is stored.
    std::optional<QString> m_storedUser;
    // When set, the user id request waits for this gate. It points to a local of the running test
    // and is not owned; init() clears it so that no later test sees a dead pointer.
    Gate *m_userGate = nullptr;
    QList<MessageEntity> m_pinsAnswer;
    // Looked at when a pins request starts. Clearing it lets later requests answer at once while
    // an earlier one is still waiting.
    Gate *m_pinGate = nullptr;
    // Kept replaceable, so a test can make the request for the saved conversation throw after the
    // room is open.
    std::function<QCoro::Task<QString>()> m_saved;
    bool m_socket = true;
    QSet<QString> m_visible;
    // One folder serves all tests of the class, and files saved by one test are still there for
    // the next. Tests therefore compare against a listing taken beforehand rather than against an
    // empty folder.
    QTemporaryDir m_dir;

    std::unique_ptr<ChatRoomController> m_room;
    // Created with the room as its second argument and not deleted here; cleanup() clears the
    // pointer together with the room.
    ChatRoomTools *m_tools = nullptr;

    // Builds the room and its tools from whatever m_messenger.current holds, by default the direct
    // chat set in init(). The lambdas read the fixture's fields when they are called, so a test
    // may change m_lines, m_saved or the gates after this.
    void open()
    {
        ChatRoomController::Deps d;
        d.messenger = &m_messenger;
        d.clock = &m_clock;
        d.push = [this](const QString &l, const QVariantMap &e) { m_pushes.append({l, e}); };
        m_room = std::make_unique<ChatRoomController>(std::move(d), ChatRoomController::Params{kToolsRoom});
        ChatRoomTools::Deps t;
        t.messenger = &m_messenger;
        t.clock = &m_clock;
        t.push = [this](const QString &l, const QVariantMap &e) { m_pushes.append({l, e}); };
        t.pop = [this] { ++m_pops; };
        // Makes one request function per channel action. The request is recorded before it can
        // fail, so a refused one shows up in m_requests too. "what" is kept as a bare pointer,
        // which holds because string literals are passed.
        const auto channel = [this](const char *what) {
            return [this, what](QString id) -> QCoro::Task<> {
                m_requests << QString::fromLatin1(what) + u' ' + id;
                if (id == u"broken")
                    throw std::runtime_error("refused");
                co_return;
            };
        };
        t.subscribe = channel("subscribe");
        t.unsubscribe = channel("unsubscribe");
        t.deleteChannel = channel("delete");
        t.savedConversation = [this]() -> QCoro::Task<QString> { return m_saved(); };
        // The id is taken by value because a coroutine's parameters live in its frame; a reference
        // could dangle while the request is waiting.
        t.pinnedMessages = [this](QString id) -> QCoro::Task<QList<MessageEntity>> {
            m_requests << QStringLiteral("pins ") + id;
            if (m_pinGate) {
                // Copied into the coroutine's frame because pins() sets m_pinGate to null while
                // this request still waits. Reading the member after the co_await would then
                // dereference null.
                QPointer<Gate> gate(m_pinGate);
                co_await qCoro(gate.data(), &Gate::opened);
                co_return QList<MessageEntity>(gate->answer);
            }
            co_return QList<MessageEntity>(m_pinsAnswer);
        };
        t.lineCount = [this] { return m_lines; };
        // The stored user is read after the gate opens, so the answer is the value at that moment,
        // not at the time of the request.
        t.userId = [this]() -> QCoro::Task<std::optional<QString>> {
            if (m_userGate)
                co_await qCoro(m_userGate, &Gate::opened);
            co_return std::optional<QString>(m_storedUser);
        };
        t.socketConnected = [this] { return m_socket; };
        t.meshVisible = [this](const QString &id) { return m_visible.contains(id); };
        t.copyText = [this](const QString &text) { m_copied << text; };
        // Records the address and the expected size before anything can fail, so a refused
        // download still shows what it was asked for. The refusal is thrown before the file is
        // opened, so this fake leaves nothing at the path in that case.
        t.download = [this](QUrl url, QString path,
                            std::optional<qint64> expectedBytes) -> QCoro::Task<> {
            m_requests << QStringLiteral("download ") + url.toString();
            m_expectedSizes << expectedBytes;
            if (m_downloadRefused)
                throw *m_downloadRefused;
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly))
                throw std::runtime_error("no access");
            // The content is the same whatever size was expected. The QFile is a local of the
            // coroutine, so it is flushed and closed before the caller goes on to copy from the
            // path.
            f.write("picture bytes");
            co_return;
        };
        // Temporary copies land in the folder that also holds the chosen targets, so a single
        // listing reveals leftovers of either kind.
        t.tempDir = m_dir.path();
        m_tools = new ChatRoomTools(std::move(t), m_room.get());
        // The tools are attached before the room opens, so that they are in place for whatever
        // opening sets off.
        m_room->setTools(m_tools);
        m_room->open();
    }
    // Starts from the current state, so the user id and other fields stay, but replaces the
    // conversation list and this room's messages as a whole. Leaving out the second argument
    // empties the room; a test that wants to keep its messages passes m_room->messages() back in.
    void publish(const QList<ConversationEntity> &conversations, const QList<MessageEntity> &messages = {})
    {
        MessengerState s = m_messenger.current;
        s.conversations = conversations;
        s.messages.insert(kToolsRoom, messages);
        m_messenger.publish(s);
    }
    // Only the locations of the pushes; the extra map that goes with each is dropped.
    QStringList pushed() const
    {
        QStringList out;
        for (const auto &p : m_pushes)
            out << p.first;
        return out;
    }

private slots:
    // Runs once before all tests. The expected notices, headings and tooltips are English text, so
    // the locale is fixed instead of taken from the machine.
    void initTestCase()
    {
        Localization::instance().setLocaleName(QStringLiteral("en"));
        QVERIFY(m_dir.isValid());
    }
    // Qt Test runs this before each test function and again before each data row. The state is
    // assigned directly rather than published, since no room exists yet; it is what open() will
    // find.
    void init()
    {
        m_messenger.current = MessengerState{};
        m_messenger.current.currentUserId = QStringLiteral("me");
        m_messenger.current.conversations = {conv(QStringLiteral("DIRECT"))};
        m_messenger.events.clear();
        m_pushes.clear();
        m_requests.clear();
        m_expectedSizes.clear();
        m_downloadRefused.reset();
        m_copied.clear();
        m_lines = 0;
        m_pops = 0;
        m_storedUser = QStringLiteral("me");
        m_userGate = nullptr;
        m_pinsAnswer.clear();
        m_pinGate = nullptr;
        m_saved = []() -> QCoro::Task<QString> { co_return QStringLiteral("saved-1"); };
        m_socket = true;
        m_visible.clear();
    }
    // Runs after each test or row, also when a check in it failed, so a room never outlives the
    // test that opened it.
    void cleanup()
    {
        m_room.reset();
        m_tools = nullptr;
    }

    // The menu's entries by type, role and mute state; what each does.
    void menuTable_data()
    {
        // An empty role stands for no role at all. The bar column is compared for channel rows
        // alone, so its value in the direct and group rows has no effect.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<int>("bar");
        const QString mute = QStringLiteral("mute");
        QTest::newRow("direct") << "DIRECT" << "" << QStringList{mute} << int(ChatRoomTools::ChannelSubscribe);
        QTest::newRow("group owner") << "GROUP" << "OWNER" << QStringList{mute} << int(ChatRoomTools::ChannelComposer);
        QTest::newRow("channel owner") << "CHANNEL" << "OWNER"
                                       << QStringList{mute, "channel_settings", "channel_delete"}
                                       << int(ChatRoomTools::ChannelComposer);
        QTest::newRow("channel admin") << "CHANNEL" << "ADMIN" << QStringList{mute, "channel_settings"}
                                       << int(ChatRoomTools::ChannelComposer);
        QTest::newRow("subscriber") << "CHANNEL" << "SUBSCRIBER" << QStringList{mute, "channel_unsubscribe"}
                                    << int(ChatRoomTools::ChannelSubscribed);
        QTest::newRow("visitor") << "CHANNEL" << "" << QStringList{mute} << int(ChatRoomTools::ChannelSubscribe);
    }
    void menuTable()
    {
        QFETCH(QString, type);
        QFETCH(QString, role);
        QFETCH(QStringList, values);
        QFETCH(int, bar);
        open();
        // The empty string becomes an unset role here, so the visitor row tests a missing role and
        // not an unknown one.
        publish({conv(type, role.isEmpty() ? std::nullopt : std::optional(role))});
        QCOMPARE(m_tools->menuValues(), values);
        if (type == u"CHANNEL")
            QCOMPARE(m_tools->channelBarMode(), bar);
        // An entry the menu does not have does nothing.
        QSignalSpy confirms(m_tools, &ChatRoomTools::channelConfirmRequested);
        m_tools->chooseMenu(QStringLiteral("channel_delete"));
        // Of the six rows the channel owner is the one whose menu holds the delete entry, so the
        // other five must raise no confirmation.
        QCOMPARE(confirms.size(), values.contains(u"channel_delete") ? 1 : 0);
        m_tools->chooseMenu(QStringLiteral("channel_settings"));
        // Owner and admin of a channel reach the settings page. The other rows must leave the list
        // of pushes empty, which also shows that the delete entry pushed nothing.
        QCOMPARE(pushed(), values.contains(u"channel_settings")
                               ? QStringList{QStringLiteral("/dashboard/messenger/c1/channel-settings")}
                               : QStringList{});
    }

    // The one "mute" entry has two effects: in an unmuted chat it asks for the sheet with
    // durations, in a muted one it sends the unmute event straight away.
    void muteAndUnmute()
    {
        open();
        QSignalSpy sheet(m_tools, &ChatRoomTools::muteSheetRequested);
        m_tools->chooseMenu(QStringLiteral("mute"));
        QCOMPARE(sheet.size(), 1);
        // Minutes are passed on unchanged, while -1 means without an end and must be sent as a
        // missing duration, not as the number.
        for (int minutes : {60, 480, 2880, -1})
            m_tools->muteFor(minutes);
        QStringList durations;
        for (const MuteConversation &e : m_messenger.sent<MuteConversation>())
            durations << (e.duration ? QString::number(*e.duration) : QStringLiteral("none"));
        QCOMPARE(durations, (QStringList{"60", "480", "2880", "none"}));

        ConversationEntity muted = conv(QStringLiteral("DIRECT"));
        muted.isMuted = true;
        publish({muted});
        m_tools->chooseMenu(QStringLiteral("mute"));
        // Still the one request from before the chat was muted: unmuting does not open the sheet.
        QCOMPARE(sheet.size(), 1);
        QCOMPARE(m_messenger.sent<UnmuteConversation>().size(), 1);
    }

    // Subscribing reloads the list; leaving and deleting also pop; a failure shows its text and
    // keeps the room.
    void channelRequests()
    {
        open();
        publish({conv(QStringLiteral("CHANNEL"))});
        QSignalSpy notices(m_tools, &ChatRoomTools::notice);
        m_tools->subscribeChannel();
        m_tools->unsubscribeConfirmed();
        m_tools->deleteChannelConfirmed();
        QCOMPARE(m_requests, (QStringList{"subscribe c1", "unsubscribe c1", "delete c1"}));
        // One reload for each of the three requests. The events were not cleared after open(), so
        // this also shows that opening a room already in the list sends no reload.
        QCOMPARE(m_messenger.sent<LoadConversations>().size(), 3);
        // Unsubscribing and deleting each leave the room; subscribing stays in it, hence two and
        // not three.
        QCOMPARE(m_pops, 2);
        QCOMPARE(notices.size(), 0);
    }
    // Builds the room by hand because open() is tied to the usual room id and to requests that
    // succeed. Here the conversation list is empty and unsubscribing throws.
    void channelFailure()
    {
        m_messenger.current.conversations.clear();
        ChatRoomController::Deps d2;
        d2.messenger = &m_messenger;
        d2.clock = &m_clock;
        m_room = std::make_unique<ChatRoomController>(std::move(d2),
                                                      ChatRoomController::Params{QStringLiteral("broken")});
        ChatRoomTools::Deps t;
        t.messenger = &m_messenger;
        t.clock = &m_clock;
        t.pop = [this] { ++m_pops; };
        // The co_return after the throw is not reached but makes the lambda a coroutine. Without
        // it the exception would leave the call itself instead of arriving through the awaited
        // task.
        t.unsubscribe = [](QString) -> QCoro::Task<> { throw std::runtime_error("refused"); co_return; };
        m_tools = new ChatRoomTools(std::move(t), m_room.get());
        m_room->setTools(m_tools);
        m_room->open();
        QSignalSpy notices(m_tools, &ChatRoomTools::notice);
        // Dropped after opening, so that the reloads counted at the end can come only from the
        // unsubscribe.
        m_messenger.events.clear();
        m_tools->unsubscribeConfirmed();
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("refused"));
        QCOMPARE(m_pops, 0);
        QCOMPARE(m_messenger.sent<LoadConversations>().size(), 0);
    }

    void search()
    {
        open();
        // Listed oldest first, while rows count from the newest: d is row 0, s 1, c 2, b 3 and a
        // 4. A search for "hello" therefore has to give rows 0, 2 and 4.
        QList<MessageEntity> list{toolsMsg("a", "Hello one", 1), toolsMsg("b", "other", 2), toolsMsg("c", "hello two", 3),
                                  toolsMsg("s", "hello system", 4), toolsMsg("d", "HELLO three", 5)};
        // The text of this message matches too, but system messages are left out of the search, so
        // row 1 must be missing from the matches.
        list[3].isSystem = true;
        publish({conv(QStringLiteral("DIRECT"))}, list);
        m_tools->enterSearch();
        // A query of blanks is trimmed to nothing and leaves the counter empty instead of matching
        // every message.
        m_tools->performSearch(QStringLiteral("   "));
        QCOMPARE(m_tools->searchCounter(), QString());
        QSignalSpy rows(m_room.get(), &ChatRoomController::positionAtRow);
        // The leading blank is trimmed and case is ignored, so "Hello", "hello" and "HELLO" all
        // match. The newest match becomes the current one.
        m_tools->performSearch(QStringLiteral(" hello"));
        QCOMPARE(m_tools->search().matches, (QList<int>{0, 2, 4}));
        QCOMPARE(m_tools->searchCounter(), QStringLiteral("1/3"));
        m_tools->olderMatch();
        QCOMPARE(m_tools->searchCounter(), QStringLiteral("2/3"));
        m_tools->olderMatch();
        QCOMPARE(m_tools->searchCounter(), QStringLiteral("3/3"));
        // At the oldest match the step stops instead of wrapping round. It must not position the
        // list again either, which the four recorded rows below confirm.
        m_tools->olderMatch();
        QCOMPARE(m_tools->searchCounter(), QStringLiteral("3/3"));
        m_tools->newerMatch();
        QCOMPARE(m_tools->searchCounter(), QStringLiteral("2/3"));
        // Rows count from the newest: the newest match, then older ones, then back.
        QList<int> shown;
        for (const auto &args : rows)
            shown << args.at(0).toInt();
        QCOMPARE(shown, (QList<int>{0, 2, 4, 2}));
        // Jumps wait while searching.
        m_room->jumpToMessage(QStringLiteral("a"), QStringLiteral("x"));
        QCOMPARE(rows.size(), 4);
        m_tools->exitSearch();
        QVERIFY(!m_tools->searchMode());
        QCOMPARE(m_tools->searchCounter(), QString());
    }

    // Checks the limit of a selection, then what copying, leaving, deleting and forwarding make of
    // it.
    void selection()
    {
        open();
        QList<MessageEntity> list;
        // 52 messages give more than the 50 that may be selected. m1 holds blanks only, so that
        // copying has a message without usable text.
        for (int i = 0; i < 52; ++i)
            list << toolsMsg(QStringLiteral("m%1").arg(i), i == 1 ? QStringLiteral("  ") : QStringLiteral("t%1").arg(i), i);
        list << toolsMsg(QStringLiteral("temp_x"), QStringLiteral("pending"), 60, QStringLiteral("me"));
        publish({conv(QStringLiteral("DIRECT"))}, list);
        QSignalSpy notices(m_room.get(), &ChatRoomController::notice);
        // m0 to m49 fill the selection; the 51st, m50, is refused with a single notice and the
        // count stays at 50.
        for (int i = 0; i < 51; ++i)
            m_room->toggleSelect(QStringLiteral("m%1").arg(i));
        QCOMPARE(m_room->selectedCount(), 50);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("You can select at most 50 messages"));
        m_room->clearSelection();

        // Newest then oldest: copied, forwarded and deleted oldest first.
        for (const char *id : {"temp_x", "m3", "m1", "m0"})
            m_room->toggleSelect(QString::fromLatin1(id));
        // The selection was made newest first, yet the text comes out oldest first. The blank m1
        // adds no empty line, and a successful copy ends the selection.
        m_tools->copySelection();
        QCOMPARE(m_copied, QStringList{QStringLiteral("t0\nt3\npending")});
        QVERIFY(!m_room->selectionMode());

        m_room->toggleSelect(QStringLiteral("m1"));
        // With nothing but the blank m1 selected there is no text to copy: the clipboard is left
        // alone and the selection stays.
        m_tools->copySelection();
        QCOMPARE(m_copied.size(), 1);
        QVERIFY(m_room->selectionMode());
        // This question has an effect: during a selection it answers no and ends the selection, so
        // a first attempt to leave closes the selection and not the room.
        QVERIFY(m_room->mayLeave() == false);
        QVERIFY(!m_room->selectionMode());

        for (const char *id : {"temp_x", "m3", "m0"})
            m_room->toggleSelect(QString::fromLatin1(id));
        QCOMPARE(m_tools->deleteSelectionCount(), 3);
        // The selection mixes one's own message with those of u2, and each is deleted for oneself
        // only, the pending one included.
        m_tools->deleteSelectionConfirmed();
        QStringList deleted;
        for (const DeleteMessage &e : m_messenger.sent<DeleteMessage>()) {
            QVERIFY(!e.forEveryone);
            deleted << e.messageId;
        }
        QCOMPARE(deleted, (QStringList{"m0", "m3", "temp_x"}));

        for (const char *id : {"temp_x", "m3", "m0"})
            m_room->toggleSelect(QString::fromLatin1(id));
        m_tools->forwardSelection();
        QVERIFY(!m_room->selectionMode());
        // temp_x is dropped: a message whose id begins with "temp_" can be copied and deleted, but
        // not forwarded.
        QCOMPARE(m_tools->forwardIds(), (QStringList{"m0", "m3"}));
    }

    void forwardPicker()
    {
        open();
        // Neither name nor other user is set, so its row has to fall back to "?" as the letter and
        // to a ring colour computed from the id.
        ConversationEntity nameless{.id = QStringLiteral("n1")};
        ConversationEntity sub = conv(QStringLiteral("CHANNEL"), QStringLiteral("SUBSCRIBER"));
        sub.id = QStringLiteral("ch");
        ConversationEntity informer = conv(QStringLiteral("AI_INFORMER"));
        informer.id = QStringLiteral("inf");
        ConversationEntity group = conv(QStringLiteral("GROUP"), QStringLiteral("OWNER"));
        // The slash makes the id unusable as a path segment until it is percent-encoded.
        group.id = QStringLiteral("g/1");
        group.name = QStringLiteral("Team");
        publish({conv(QStringLiteral("DIRECT")), nameless, sub, informer, group},
                {toolsMsg("a", "hi", 1)});
        QSignalSpy opened(m_tools, &ChatRoomTools::forwardPickerRequested);
        // Without message ids there is nothing to forward, so the picker is not requested.
        m_tools->showForwardPicker({});
        QCOMPARE(opened.size(), 0);
        m_tools->showForwardPicker({QStringLiteral("a")});
        QCOMPARE(opened.size(), 1);

        QStringList ids;
        QVariantMap namelessRow;
        for (const QVariant &v : m_tools->forwardRowsFor(QString())) {
            ids << v.toMap().value("conversationId").toString();
            if (ids.last() == u"n1")
                namelessRow = v.toMap();
        }
        // Rows keep the published order, and the current room is offered as well. The channel
        // where one is a subscriber and the AI_INFORMER chat are missing.
        QCOMPARE(ids, (QStringList{"c1", "n1", "g/1"}));
        QCOMPARE(namelessRow.value("letter").toString(), QStringLiteral("?"));
        QCOMPARE(namelessRow.value("ring").value<QColor>(), rainbowColorFor(u"n1"));
        // The filter ignores case and matches part of a name: "tEa" finds "Team".
        QCOMPARE(m_tools->forwardRowsFor(QStringLiteral("tEa")).size(), 1);

        // Into a group whose id needs encoding: one path segment.
        m_tools->forwardTo(QStringLiteral("g/1"));
        QCOMPARE(m_messenger.sent<ForwardMessages>().size(), 1);
        // The event carries the raw id; encoding belongs to the pushed location alone, where the
        // slash becomes %2F.
        QCOMPARE(m_messenger.sent<ForwardMessages>().at(0).targetConversationId, QStringLiteral("g/1"));
        QCOMPARE(pushed(), QStringList{QStringLiteral("/dashboard/messenger/g%2F1")});

        // Saved messages: an answer without an id forwards nothing.
        m_saved = []() -> QCoro::Task<QString> {
            throw std::runtime_error("missing conversationId");
            // Not reached, but it turns the lambda into a coroutine, so the exception arrives when
            // the task is awaited.
            co_return QString();
        };
        m_tools->showForwardPicker({QStringLiteral("a")});
        m_tools->forwardToSaved();
        // The count is still one from the group forward, so the failed request for the saved
        // conversation sent nothing.
        QCOMPARE(m_messenger.sent<ForwardMessages>().size(), 1);
        m_saved = []() -> QCoro::Task<QString> { co_return QStringLiteral("saved-1"); };
        m_tools->showForwardPicker({QStringLiteral("a")});
        m_tools->forwardToSaved();
        QCOMPARE(m_messenger.sent<ForwardMessages>().size(), 2);
        QCOMPARE(m_messenger.sent<ForwardMessages>().at(1).targetConversationId, QStringLiteral("saved-1"));
    }

    void callButton_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("shown");
        for (const char *t : {"AI_ANALYST", "AI_INFORMER", "CHANNEL"})
            QTest::newRow(t) << t << false;
        for (const char *t : {"DIRECT", "GROUP", "SAVED"})
            QTest::newRow(t) << t << true;
    }
    void callButton()
    {
        QFETCH(QString, type);
        QFETCH(bool, shown);
        QCOMPARE(showsCallButton(conv(type)), shown);
        // Without a known conversation the button is shown, the opposite of canPinIn, which
        // refuses when there is none.
        QVERIFY(showsCallButton(std::nullopt));
    }

    // Who is called, and the location pushed for it.
    void callRoutes_data()
    {
        QTest::addColumn<ConversationEntity>("c");
        // A QVariant rather than a string, because an invalid one stands for no stored user.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("location");
        ConversationEntity direct = conv(QStringLiteral("DIRECT"));
        QTest::newRow("direct") << direct << QVariant("me")
                                << "/dashboard/voice?convId=c1&callee=Bob&calleeId=u2&outgoing=1";
        // The partner now has to be worked out: the participants are me and u2, and taking away
        // the stored user "me" leaves u2, the same location as in the row before.
        direct.otherUserId.reset();
        QTest::newRow("direct by participants") << direct << QVariant("me")
                                                << "/dashboard/voice?convId=c1&callee=Bob&calleeId=u2&outgoing=1";
        // Without a stored user nothing tells which of the two participants is oneself, so
        // calleeId is left out while the name stays.
        QTest::newRow("no stored user") << direct << QVariant()
                                        << "/dashboard/voice?convId=c1&callee=Bob&outgoing=1";
        ConversationEntity group = conv(QStringLiteral("GROUP"), QStringLiteral("OWNER"));
        // Each of these signs has a meaning of its own in an address, so they must appear as %26,
        // %3D, %2B and %23 within the callee value.
        group.name = QStringLiteral("A&b=c+d#e");
        group.avatarUrl = QStringLiteral("https://x/a.png?s=1");
        QTest::newRow("group") << group << QVariant("me")
                               << "/dashboard/voice?convId=c1&callee=A%26b%3Dc%2Bd%23e"
                                  "&calleeAvatar=https%3A%2F%2Fx%2Fa.png%3Fs%3D1&outgoing=1";
        // The conversation does have the name "Room", but a call to the saved chat carries no
        // callee.
        QTest::newRow("saved") << conv(QStringLiteral("SAVED")) << QVariant("me")
                               << "/dashboard/voice?convId=c1&outgoing=1";
    }
    void callRoutes()
    {
        QFETCH(ConversationEntity, c);
        QFETCH(QVariant, stored);
        QFETCH(QString, location);
        m_storedUser = stored.isValid() ? std::optional(stored.toString()) : std::nullopt;
        open();
        if (c.type == u"SAVED")
            c.otherUserName.reset();
        publish({c});
        m_tools->startCall();
        QCOMPARE(pushed(), QStringList{location});
        // The location reads back whole.
        const QUrlQuery query(QUrl(location).query());
        // Had the "&" been left as it is, the value would end after "A"; comparing the decoded
        // name shows that nothing was cut off or turned into another parameter.
        if (c.type == u"GROUP")
            QCOMPARE(query.queryItemValue("callee", QUrl::FullyDecoded), QStringLiteral("A&b=c+d#e"));
    }

    void callGuards()
    {
        open();
        ConversationEntity direct = conv(QStringLiteral("DIRECT"));
        // Without this id the partner is found through the stored user, which makes the call go
        // through the user id request that the gate below can hold.
        direct.otherUserId.reset();
        publish({direct});
        QSignalSpy notices(m_tools, &ChatRoomTools::notice);
        // Any count above zero is meant to refuse a new call; the refusal gives a notice and
        // pushes nothing.
        m_lines = 3;
        m_tools->startCall();
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("Already in a call"));
        QVERIFY(m_pushes.isEmpty());

        // A second tap while the first waits for the user id does nothing.
        m_lines = 0;
        Gate gate;
        m_userGate = &gate;
        m_tools->startCall();
        m_tools->startCall();
        gate.release({});
        // Resuming after the signal may take a turn of the event loop, hence the retrying
        // comparison. Two taps must end in one push.
        QTRY_COMPARE(m_pushes.size(), 1);
        // With the gate gone the next call goes through at once, which shows that the block on a
        // second tap is lifted when the first call is done.
        m_userGate = nullptr;
        m_tools->startCall();
        QCOMPARE(m_pushes.size(), 2);

        // Joining a running group call.
        ConversationEntity group = conv(QStringLiteral("GROUP"), QStringLiteral("OWNER"));
        // Edited by hand because publish() has no argument for running group calls.
        MessengerState s = m_messenger.current;
        s.conversations = {group};
        s.activeGroupCalls.insert(kToolsRoom, QStringLiteral("room&x=1"));
        m_messenger.publish(s);
        QCOMPARE(m_tools->activeCallRoom(), QStringLiteral("room&x=1"));
        m_tools->joinActiveCall();
        // Joining names the running call's room, encoded, and the group as callee. It has no
        // outgoing=1, unlike a call one starts.
        QCOMPARE(m_pushes.last().first, QStringLiteral("/dashboard/voice?room=room%26x%3D1&convId=c1&callee=Room"));
    }

    void badge_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("socket");
        QTest::addColumn<QStringList>("visible");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("tooltip");
        // The partner is visible here too: a connected socket takes precedence over the mesh.
        QTest::newRow("socket up") << "DIRECT" << true << QStringList{"u2"} << int(ChatRoomTools::Server) << "Server";
        QTest::newRow("partner visible") << "DIRECT" << false << QStringList{"u2"} << int(ChatRoomTools::Mesh)
                                         << "Mesh (offline fallback)";
        // Counted among the others: six participants less oneself make 5, and a and c of them are
        // visible, hence 2/5.
        QTest::newRow("group 2/5") << "GROUP" << false << QStringList{"a", "c"} << int(ChatRoomTools::MeshGroup)
                                   << "Group mesh (2/5 visible)";
        QTest::newRow("nobody") << "GROUP" << false << QStringList{} << int(ChatRoomTools::Queued)
                                << "Queued — no server, no mesh peer";
    }
    void badge()
    {
        QFETCH(QString, type);
        QFETCH(bool, socket);
        QFETCH(QStringList, visible);
        QFETCH(int, state);
        QFETCH(QString, tooltip);
        m_socket = socket;
        m_visible = QSet<QString>(visible.begin(), visible.end());
        open();
        ConversationEntity c = conv(type, QStringLiteral("OWNER"));
        if (type == u"GROUP")
            c.participantIds = {"a", "me", "b", "c", "d", "e"};
        publish({c});
        QCOMPARE(m_tools->badgeState(), state);
        QCOMPARE(m_tools->badgeTooltip(), tooltip);
    }

    void pins()
    {
        open();
        ConversationEntity c = conv(QStringLiteral("DIRECT"));
        publish({c}, {toolsMsg("p1", "one", 1), toolsMsg("p2", "two\nlines", 2), toolsMsg("p3", "three", 3)});
        // Opening and publishing without a pinned count asks for no pins; the request is made once
        // a count is there.
        QVERIFY(!m_requests.contains(QStringLiteral("pins c1")));
        QVERIFY(!m_tools->pinBannerVisible());

        // The answer has the newest pin first, the reverse of the room's messages. p1 keeps no pin
        // time.
        QList<MessageEntity> pins{toolsMsg("p3", "three", 3), toolsMsg("p2", "two\nlines", 2), toolsMsg("p1", "one", 1)};
        pins[0].pinnedAt = toolsMinute(30);
        pins[1].pinnedAt = toolsMinute(20);
        m_pinsAnswer = pins;
        c.pinnedCount = 3;
        // publish() replaces the messages, so the present ones are passed back; the pins need
        // their rows to jump to.
        publish({c}, m_room->messages());
        QCOMPARE(m_requests.count(QStringLiteral("pins c1")), 1);
        QVERIFY(m_tools->pinBannerVisible());
        QSignalSpy rows(m_room.get(), &ChatRoomController::positionAtRow);
        QStringList headings{m_tools->pinHeading()};
        // A tap jumps to the pin being shown and then moves the banner to the next, so after "3 of
        // 3" it is back at "1 of 3".
        for (int i = 0; i < 3; ++i) {
            m_tools->tapPin();
            headings << m_tools->pinHeading();
        }
        QCOMPARE(headings, (QStringList{"1 of 3", "2 of 3", "3 of 3", "1 of 3"}));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0).at(0).toInt(), 0); // the newest pin, p3, is the newest row
        m_tools->tapPin();
        // The fourth tap moved the banner on to p2, whose line break is shown as a blank to keep
        // the preview on one line.
        QCOMPARE(m_tools->pinPreview(), QStringLiteral("two lines"));

        // A dismissal sends the newest pin time; the banner waits for a newer pin.
        m_tools->dismissPins();
        // The banner shows p2, pinned at minute 20, yet the time sent is that of p3, minute 30:
        // dismissing covers all pins so far.
        QVERIFY(m_messenger.sent<DismissPins>().at(0).upTo == std::optional(toolsMinute(30)));
        // Stands in for the service's reply to the dismissal. No pin is later than minute 30, so
        // the banner goes.
        c.pinsDismissedAt = toolsMinute(30);
        publish({c}, m_room->messages());
        QVERIFY(!m_tools->pinBannerVisible());
        pins[0].pinnedAt = toolsMinute(31);
        m_pinsAnswer = pins;
        // The changed count is what makes the tools ask for the pins again; the new time alone is
        // known to the service only.
        c.pinnedCount = 4;
        publish({c}, m_room->messages());
        QVERIFY(m_tools->pinBannerVisible());
        // The total comes from the three pins in the answer, not from the count of 4 in the
        // conversation.
        QCOMPARE(m_tools->pinHeading(), QStringLiteral("1 of 3"));

        // An answer for an older count is dropped.
        Gate gate;
        // The request for the count of 5 starts while the gate is set and stays open; the one for
        // the count of 1 starts after the gate is cleared and answers first.
        m_pinGate = &gate;
        c.pinnedCount = 5;
        publish({c}, m_room->messages());
        c.pinnedCount = 1;
        m_pinGate = nullptr;
        m_pinsAnswer = {pins.first()};
        publish({c}, m_room->messages());
        QCOMPARE(m_tools->pins().size(), 1);
        gate.release(pins);
        // A fixed wait, because the expected result is that nothing changes and there is no
        // condition to wait for. It gives the late answer time to arrive.
        QTest::qWait(50);
        QCOMPARE(m_tools->pins().size(), 1);
        // A single pin gets a plain heading without numbering.
        QCOMPARE(m_tools->pinHeading(), QStringLiteral("Pinned message"));
    }

    void pinRights_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("may");
        // Direct and saved chats need no role for pinning; in groups and channels the rows grant
        // it to an admin or owner and deny it to a subscriber or a member without a role.
        QTest::newRow("direct") << "DIRECT" << "" << true;
        QTest::newRow("saved") << "SAVED" << "" << true;
        QTest::newRow("group member") << "GROUP" << "" << false;
        QTest::newRow("group admin") << "GROUP" << "ADMIN" << true;
        QTest::newRow("subscriber") << "CHANNEL" << "SUBSCRIBER" << false;
        QTest::newRow("channel owner") << "CHANNEL" << "OWNER" << true;
    }
    void pinRights()
    {
        QFETCH(QString, type);
        QFETCH(QString, role);
        QFETCH(bool, may);
        QCOMPARE(canPinIn(conv(type, role.isEmpty() ? std::nullopt : std::optional(role))), may);
        QVERIFY(!canPinIn(std::nullopt));
    }

    // The list's unpin goes at once; when the service keeps the pin, it returns after the third
    // re-check (250, 500, 750 ms).
    void pinnedList()
    {
        // What the service holds. Each fetch returns a copy, so changing this list changes the
        // next answer. The lambdas capture it and the other locals by reference, which works
        // because the controller is declared after them and destroyed first.
        QList<MessageEntity> server{toolsMsg("p1", "one", 1), toolsMsg("p2", "two", 2)};
        QList<MessengerEvent> sent;
        QStringList chosen;
        int fetches = 0;
        PinnedMessagesController::Deps d;
        d.conversationId = kToolsRoom;
        d.canUnpin = true;
        d.clock = &m_clock;
        d.fetch = [&](QString) -> QCoro::Task<QList<MessageEntity>> {
            ++fetches;
            co_return QList<MessageEntity>(server);
        };
        d.send = [&](MessengerEvent e) { sent << e; };
        d.choose = [&](const QString &id) { chosen << id; };
        PinnedMessagesController list(std::move(d));
        list.load();
        QVERIFY(!list.loading());
        QCOMPARE(list.pinned().size(), 2);
        // The row disappears before any answer is there, and one unpin event is sent; the
        // service's list still holds p1.
        list.unpin(QStringLiteral("p1"));
        QCOMPARE(list.pinned().size(), 1);
        QVERIFY(std::holds_alternative<UnpinMessage>(sent.at(0)));
        // Each delay counts from the check before it: the checks fall at 250, 750 and 1500 ms.
        // After two of them there are three fetches, the first being load(), and p1 stays hidden
        // although the service still returns it.
        m_clock.advance(250);
        m_clock.advance(500);
        QCOMPARE(list.pinned().size(), 1);
        QCOMPARE(fetches, 3);
        // The third check is the last. It still finds p1, so the unpin is taken as failed and both
        // pins are shown again.
        m_clock.advance(750);
        QCOMPARE(fetches, 4);
        QCOMPARE(list.pinned().size(), 2);

        // Unpin all: asked once at a time; a refusal sends nothing.
        QVERIFY(list.beginUnpinAll());
        QVERIFY(!list.beginUnpinAll());
        list.finishUnpinAll(false);
        QCOMPARE(sent.size(), 1);
        QVERIFY(list.beginUnpinAll());
        // This time the service does drop the pins, so the first check after 250 ms already
        // settles it and ends the unpinning state.
        server.clear();
        list.finishUnpinAll(true);
        QVERIFY(std::holds_alternative<UnpinAllMessages>(sent.at(1)));
        QVERIFY(list.unpinningAll());
        m_clock.advance(250);
        QVERIFY(!list.unpinningAll());
        QVERIFY(list.pinned().isEmpty());
        // The id is handed on as it is; the list is empty by now and is not consulted.
        list.choose(QStringLiteral("p2"));
        QCOMPARE(chosen, QStringList{QStringLiteral("p2")});
    }

    void actionsTable_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<MessageEntity>("m");
        QTest::addColumn<QStringList>("entries");
        MessageEntity text = toolsMsg("x", "hello", 1);
        MessageEntity picture = toolsMsg("p", "", 2, "me");
        picture.fileUrl = QStringLiteral("https://files/p.png");
        picture.fileType = QStringLiteral("image");
        MessageEntity bot = toolsMsg("b", "report", 3, "bot");
        bot.isSystem = true;
        MessageEntity temp = toolsMsg("temp_1", "pending", 4, "me");
        // The entries have to stand in the order in which actionsTable() collects them, since the
        // two lists are compared whole.
        QTest::newRow("another's text") << "DIRECT" << text
                                        << QStringList{"reactions", "reply", "select", "pin", "copy", "forward"};
        // Without text there is nothing to copy, but the file can be saved. Being one's own adds
        // the info entry and deletion for everyone.
        QTest::newRow("own picture") << "DIRECT" << picture
                                     << QStringList{"reactions", "reply", "select", "pin", "info", "save",
                                                    "forward", "everyone"};
        QTest::newRow("bot system") << "AI_ANALYST" << bot << QStringList{"copy", "forward"};
        // A pending message offers no reply, pin or forward.
        QTest::newRow("temp") << "DIRECT" << temp << QStringList{"select", "copy", "everyone"};
        // The same message as in the first row; the pin entry is gone because a group member
        // without a role may not pin.
        QTest::newRow("group member") << "GROUP" << text
                                      << QStringList{"reactions", "reply", "select", "copy", "forward"};
    }
    void actionsTable()
    {
        QFETCH(QString, type);
        QFETCH(MessageEntity, m);
        QFETCH(QStringList, entries);
        open();
        publish({conv(type)}, {m});
        const QVariantMap a = m_tools->actionsFor(m.id);
        QStringList got;
        if (!a.value("quickReactions").toList().isEmpty())
            got << "reactions";
        for (const char *k : {"reply", "select", "pin", "info", "edit", "copy", "save", "forward"})
            if (a.value(k).toBool())
                got << k;
        if (a.value("deleteForEveryone").toBool())
            got << "everyone";
        QCOMPARE(got, entries);
        // Everyone only for one's own messages, whatever the view asks.
        m_tools->deleteMessage(m.id, true);
        // For another's message the request is not dropped: the event is still sent, but with
        // forEveryone turned off.
        QCOMPARE(m_messenger.sent<DeleteMessage>().at(0).forEveryone, entries.contains("everyone"));
    }

    void reactedHeart()
    {
        open();
        MessageEntity m = toolsMsg("x", "hello", 1);
        // The two reactions come from different users, so a quick reaction marked as own for u2's
        // emoji would be noticed.
        m.reactions = JsonObjectList(Json::array({{{"emoji", "❤️"}, {"userId", "me"}}, {{"emoji", "👍"}, {"userId", "u2"}}}));
        publish({conv(QStringLiteral("DIRECT"))}, {m});
        QStringList own;
        for (const QVariant &v : m_tools->actionsFor("x").value("quickReactions").toList())
            if (v.toMap().value("own").toBool())
                own << v.toMap().value("emoji").toString();
        QCOMPARE(own, QStringList{QStringLiteral("❤️")});
    }

    void saveNames_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("fileType");
        QTest::addColumn<QString>("name");
        // Without a file name the name is built from "orvel_", the milliseconds handed in and an
        // extension that follows the file type, if that is known.
        QTest::newRow("picture") << QString() << "image" << "orvel_1767603600000.jpg";
        QTest::newRow("video") << QString() << "video" << "orvel_1767603600000.mp4";
        QTest::newRow("other") << QString() << "" << "orvel_1767603600000";
        QTest::newRow("letters") << "Отчёт 1.pdf" << "" << "Отчёт 1.pdf";
        QTest::newRow("dots") << ".." << "" << "orvel_1767603600000";
        // Separators become underscores and the leading dots are dropped, so the name cannot point
        // to another folder. In the row above nothing usable is left, and the built name takes
        // over.
        QTest::newRow("path") << "../x/y.txt" << "" << "_x_y.txt";
    }
    void saveNames()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, fileType);
        QFETCH(QString, name);
        MessageEntity m = toolsMsg("f", "", 1);
        if (!fileName.isEmpty())
            m.fileName = fileName;
        if (!fileType.isEmpty())
            m.fileType = fileType;
        QCOMPARE(suggestedSaveName(m, 1767603600000), name);
    }

    void messageInfo()
    {
        open();
        MessageEntity m = toolsMsg("x", "hello", 10, "me");
        m.reactions = JsonObjectList(Json::array({{{"emoji", "👍"}, {"userId", "u3"}}, {{"emoji", "😂"}, {"userId", "ghost"}}}));
        MessageEntity fromAnn = toolsMsg("y", "hi", 11, "u3");
        // The only place where u3's name is found: both the readers and the reactions have to look
        // it up among the senders of the messages.
        fromAnn.senderName = QStringLiteral("ann");
        publish({conv(QStringLiteral("GROUP"), QStringLiteral("OWNER"))}, {m, fromAnn});
        QVariantMap info = m_tools->messageInfo("x");
        QVERIFY(info.value("readers").toList().isEmpty());

        // The message was sent at minute 10. The cursor of u2 stands at 5, before it, and one's
        // own is ignored, which leaves u4 at 30 and u3 at 20, latest first. u4 has no known name,
        // so the id and its capital letter are shown.
        const QList<ParticipantCursor> cursors{{"me", toolsMinute(50)}, {"u2", toolsMinute(5)}, {"u3", toolsMinute(20)},
                                               {"u4", toolsMinute(30)}};
        const MessageInfo direct = messageInfoFor(m, cursors, QStringLiteral("me"), {m, fromAnn});
        QStringList readers;
        for (const MessageInfoRow &r : direct.readers)
            readers << r.name + u':' + r.letter;
        QCOMPARE(readers, (QStringList{"u4:U", "ann:A"}));
        QStringList reactors;
        for (const MessageInfoRow &r : direct.reactions)
            reactors << r.detail + r.name;
        QCOMPARE(reactors, (QStringList{"👍ann", "😂ghost"}));
    }

    // The download goes to a temporary copy first; the chosen path gets it whole and the copy
    // goes away. A refused dialog leaves nothing behind.
    void saveFile()
    {
        open();
        MessageEntity m = toolsMsg("p", "", 1, "me");
        m.fileUrl = QStringLiteral("https://files/p.png");
        m.fileName = QStringLiteral("p.png");
        MessageEntity local = toolsMsg("l", "", 2, "me");
        // A message may name a local file as its address; this must give an error and no dialog,
        // not a copy of that file.
        local.fileUrl = QStringLiteral("file:///etc/passwd");
        publish({conv(QStringLiteral("DIRECT"))}, {m, local});
        QSignalSpy dialog(m_tools, &ChatRoomTools::saveDialogRequested);
        QSignalSpy notices(m_tools, &ChatRoomTools::notice);
        // The folder's files; the temporary copies and the saves' own temporaries are in it.
        const auto files = [this] {
            // Hidden files are listed too, so that a leftover temporary with a leading dot is
            // noticed.
            QStringList names = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
            names.sort();
            return names;
        };
        const QStringList untouched = files();

        m_tools->saveFile("l");
        QCOMPARE(dialog.size(), 0);
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("File save error"));

        m_tools->saveFile("p");
        QCOMPARE(dialog.size(), 1);
        QCOMPARE(dialog.at(0).at(0).toString(), QStringLiteral("p.png"));
        const QString target = m_dir.filePath("chosen.png");
        m_tools->saveChosen(QUrl::fromLocalFile(target));
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("picture bytes"));
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("File saved: ") + target);
        QStringList kept = untouched;
        kept << QStringLiteral("chosen.png");
        kept.sort();
        QCOMPARE(files(), kept);

        // Two saves in the same millisecond each download to a copy of their own: the second
        // must not take the first one's copy away, nor lose its own with it.
        m_tools->saveFile("p");
        m_tools->saveFile("p");
        const QString again = m_dir.filePath("again.png");
        m_tools->saveChosen(QUrl::fromLocalFile(again));
        QVERIFY(QFile::exists(again));
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("File saved: ") + again);
        kept << QStringLiteral("again.png");
        kept.sort();
        // again.png is the one new file: neither temporary copy remains, though only one of the
        // two saves was completed.
        QCOMPARE(files(), kept);

        // A target that is not a local file is refused with its own message; nothing is
        // written anywhere and the copy goes away.
        const QStringList before = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        m_tools->saveFile("p");
        m_tools->saveChosen(QUrl(QStringLiteral("smb://host/share/x.png")));
        QCOMPARE(notices.last().at(0).toString(),
                 QStringLiteral("Choose a folder on this computer to save the file"));
        // The second argument marks the notice as an error.
        QCOMPARE(notices.last().at(1).toBool(), true);
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        // Had the address been used as a relative path, a folder with this name would have
        // appeared in the working directory, outside the folder listed above.
        QVERIFY(!QDir(QStringLiteral("smb:")).exists());

        m_tools->saveFile("p");
        m_tools->saveCancelled();
        QCOMPARE(files(), kept);
    }

    // The download is told the size the message gives, so a copy cut short is never offered
    // for saving; one the disk refused is said as a full disk, one that came short as a failed
    // save. Neither opens the dialog or leaves a copy behind.
    void saveFileNotKept_data()
    {
        QTest::addColumn<int>("cause");
        QTest::addColumn<QString>("notice");
        QTest::newRow("disk full") << int(FileNotKeptError::Cause::DiskFull)
                                   << "The file was not saved: the disk is full";
        QTest::newRow("cut short") << int(FileNotKeptError::Cause::Short) << "File save error";
    }
    void saveFileNotKept()
    {
        QFETCH(int, cause);
        QFETCH(QString, notice);
        open();
        MessageEntity m = toolsMsg("d", "", 1, "me");
        m.fileUrl = QStringLiteral("https://files/report.pdf");
        m.fileName = QStringLiteral("report.pdf");
        // This size has to reach the download unchanged as the number of bytes to expect.
        m.fileSize = 100000;
        MessageEntity unsized = toolsMsg("u", "", 2, "me");
        unsized.fileUrl = QStringLiteral("https://files/u.pdf");
        unsized.fileSize = 0;
        publish({conv(QStringLiteral("DIRECT"))}, {m, unsized});
        QSignalSpy dialog(m_tools, &ChatRoomTools::saveDialogRequested);
        QSignalSpy notices(m_tools, &ChatRoomTools::notice);
        const QStringList before =
            QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        m_downloadRefused.emplace(FileNotKeptError::Cause(cause), "not kept");
        m_tools->saveFile("d");
        QTRY_COMPARE(notices.last().at(0).toString(), notice);
        QCOMPARE(notices.last().at(1).toBool(), true);
        QCOMPARE(dialog.size(), 0);
        // Exactly one entry: the size was passed on, and a refused download is not tried again.
        QCOMPARE(m_expectedSizes, (QList<std::optional<qint64>>{100000}));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);

        // No size (or a zero one) asks for none.
        m_downloadRefused.reset();
        m_tools->saveFile("u");
        QTRY_COMPARE(dialog.size(), 1);
        QCOMPARE(m_expectedSizes.last(), std::optional<qint64>());
        // Takes away the temporary copy of the successful download, which would otherwise stay in
        // the folder the tests share.
        m_tools->saveCancelled();
    }
};

// Gate and the test class use Q_OBJECT inside a .cpp file, so their generated moc code has to be
// included after the definitions.
ORVEL_TEST(TstChatRoomTools)
#include "tst_chat_room_tools.moc"
