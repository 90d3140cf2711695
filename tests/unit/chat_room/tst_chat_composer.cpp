#include "features/messenger/presentation/chat_room/chat_attachments.h"
#include "core/storage/box_store.h"
#include "features/messenger/data/messenger_small_stores.h"
#include "features/messenger/presentation/chat_room/chat_composer.h"
#include "l10n/localization.h"
#include "support/fake_clock.h"
#include "support/faulty_disk.h"
#include "support/fixed_time_zone.h"
#include "support/run_task.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"
#include "unit/chat_room/chat_room_fakes.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

const QString kComposerRoom = QStringLiteral("c1");

GroupMemberEntity member(const QString &id, std::optional<QString> username,
                         std::optional<QString> first = std::nullopt,
                         std::optional<QString> last = std::nullopt)
{
    GroupMemberEntity m;
    m.userId = id;
    m.username = std::move(username);
    m.firstName = std::move(first);
    m.lastName = std::move(last);
    return m;
}

MessageEntity composerMessage(const QString &id, const QString &content)
{
    MessageEntity m;
    m.id = id;
    m.conversationId = kComposerRoom;
    m.content = content;
    return m;
}

} // namespace

// The composer on a fake clock and a recording sink: keys, the typing and draft timeline,
// sends, edits, replies, send options, mentions and the typing line.
class TstChatComposer : public QObject
{
    Q_OBJECT

    FakeClock m_clock;
    FakeRoomMessenger m_messenger;
    QList<std::pair<QString, QString>> m_localDrafts;
    // Where drafts go instead of m_localDrafts, when set.
    std::function<bool(const QString &, const QString &)> m_draftStore;
    QList<ChatComposer::ScheduleRequest> m_scheduled;
    bool m_scheduleFails = false;
    bool m_open = true;
    int m_stagedSends = 0;
    bool m_hasStaged = false;

    std::unique_ptr<ChatComposer> composer(std::optional<QString> topic = std::nullopt)
    {
        ChatComposer::Deps d;
        d.sink = [this](MessengerEvent e) { m_messenger.add(std::move(e)); };
        d.state = [this]() -> const MessengerState & { return m_messenger.current; };
        d.clock = &m_clock;
        d.conversationId = kComposerRoom;
        d.topicId = std::move(topic);
        d.saveLocalDraft = [this](const QString &key, const QString &text) {
            if (m_draftStore)
                return m_draftStore(key, text);
            m_localDrafts.append({key, text});
            return true;
        };
        d.schedule = [this](ChatComposer::ScheduleRequest r) -> QCoro::Task<Json> {
            m_scheduled << r;
            if (m_scheduleFails)
                throw std::runtime_error("offline");
            co_return Json::object();
        };
        d.isOpen = [this] { return m_open; };
        d.sendStaged = [this] {
            if (!m_hasStaged)
                return false;
            ++m_stagedSends;
            return true;
        };
        return std::make_unique<ChatComposer>(std::move(d));
    }
    // Types `text` as a text area reports it: the new text with the cursor at its end.
    static void type(ChatComposer &c, const QString &text)
    {
        c.edited(text, int(text.size()), int(text.size()));
    }

private slots:
    void initTestCase() { Localization::instance().setLocaleName(QStringLiteral("en")); }
    void init()
    {
        m_messenger.current = MessengerState{};
        m_messenger.current.currentUserId = QStringLiteral("me");
        m_messenger.events.clear();
        m_localDrafts.clear();
        m_draftStore = nullptr;
        m_scheduled.clear();
        m_scheduleFails = false;
        m_open = true;
        m_stagedSends = 0;
        m_hasStaged = false;
    }

    // Enter sends with or without Shift and Alt; Control and Meta break the line (replacing the
    // selection, an invalid one counting as the end); repeats and a composing input method are
    // left to the field.
    void keyTable_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<bool>("preedit");
        QTest::addColumn<int>("selStart");
        QTest::addColumn<int>("selEnd");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cursor");
        const int send = ChatComposer::Send, brk = ChatComposer::LineBreak, no = ChatComposer::NotHandled;
        QTest::newRow("enter") << int(Qt::Key_Return) << 0 << false << false << 5 << 5 << send << "" << 0;
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false << false << 5 << 5 << send << "" << 0;
        QTest::newRow("shift") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false << false << 5 << 5 << send << "" << 0;
        QTest::newRow("alt") << int(Qt::Key_Return) << int(Qt::AltModifier) << false << false << 5 << 5 << send << "" << 0;
        QTest::newRow("ctrl, selection") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false << false << 1 << 4 << brk << "h\no" << 2;
        QTest::newRow("meta, reversed selection") << int(Qt::Key_Return) << int(Qt::MetaModifier) << false << false << 4 << 1 << brk << "h\no" << 2;
        QTest::newRow("ctrl, invalid selection") << int(Qt::Key_Enter) << int(Qt::ControlModifier) << false << false << -1 << -1 << brk << "hello\n" << 6;
        QTest::newRow("repeat") << int(Qt::Key_Return) << 0 << true << false << 5 << 5 << no << "hello" << 5;
        QTest::newRow("preedit") << int(Qt::Key_Return) << 0 << false << true << 5 << 5 << no << "hello" << 5;
        QTest::newRow("other key") << int(Qt::Key_A) << 0 << false << false << 5 << 5 << no << "hello" << 5;
    }
    void keyTable()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, repeat);
        QFETCH(bool, preedit);
        QFETCH(int, selStart);
        QFETCH(int, selEnd);
        QFETCH(int, result);
        QFETCH(QString, text);
        QFETCH(int, cursor);
        auto c = composer();
        c->edited(QStringLiteral("hello"), selStart, selEnd);
        m_messenger.events.clear();
        QCOMPARE(c->handleKey(key, modifiers, repeat, preedit), result);
        QCOMPARE(c->text(), text);
        QCOMPARE(c->selectionStart(), cursor);
        QCOMPARE(c->selectionEnd(), cursor);
        QCOMPARE(m_messenger.sent<SendMessage>().size(), result == ChatComposer::Send ? 1 : 0);
    }

    // Enter with only blanks sends nothing and keeps the text; with staged files it sends those.
    void blankEnter()
    {
        auto c = composer();
        type(*c, QStringLiteral("   "));
        c->handleKey(Qt::Key_Return, 0, false, false);
        QCOMPARE(m_messenger.sent<SendMessage>().size(), 0);
        QCOMPARE(c->text(), u"   ");
        m_hasStaged = true;
        c->handleKey(Qt::Key_Return, 0, false, false);
        QCOMPARE(m_stagedSends, 1);
        QCOMPARE(m_messenger.sent<SendMessage>().size(), 0);
    }

    // One character typed and deleted, then 3 s of quiet: one typing-on and one typing-off; the
    // server draft follows 1500 ms after the last change.
    void typingTimeline()
    {
        auto c = composer();
        type(*c, QStringLiteral("a"));
        m_clock.advance(500);
        type(*c, QString());
        m_clock.advance(1499);
        QCOMPARE(m_messenger.names(), (QStringList{"typing on"}));
        m_clock.advance(1);
        QCOMPARE(m_messenger.names(), (QStringList{"typing on", "draft"}));
        QCOMPARE(m_messenger.sent<SaveDraft>().last().text, QString());
        m_clock.advance(1500);
        QCOMPARE(m_messenger.names(), (QStringList{"typing on", "draft", "typing off"}));
        QCOMPARE(m_localDrafts.last(), (std::pair{kComposerRoom, QString()}));
    }

    // A send: the trimmed text with reply and topic, typing off, one server-draft clear at once
    // (never in a topic, whose device draft lives under "conv:topic"); the reply ends.
    void sendClearsDraftOnce_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::newRow("room") << "";
        QTest::newRow("topic") << "t1";
    }
    void sendClearsDraftOnce()
    {
        QFETCH(QString, topic);
        auto c = composer(topic.isEmpty() ? std::nullopt : std::optional(topic));
        c->setReply(composerMessage(QStringLiteral("m1"), QStringLiteral("hi")), QStringLiteral("Bob"));
        type(*c, QStringLiteral("  hello  "));
        c->send();
        m_clock.advance(10000);
        const QList<SendMessage> sent = m_messenger.sent<SendMessage>();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].content, u"hello");
        QCOMPARE(sent[0].replyToId, std::optional<QString>(QStringLiteral("m1")));
        QCOMPARE(sent[0].topicId, topic.isEmpty() ? std::nullopt : std::optional(topic));
        QVERIFY(!sent[0].silent);
        const QStringList expected = topic.isEmpty()
            ? QStringList{"typing on", "other", "typing off", "draft"}
            : QStringList{"typing on", "other", "typing off"};
        QCOMPARE(m_messenger.names(), expected);
        if (topic.isEmpty())
            QCOMPARE(m_messenger.sent<SaveDraft>().last().text, QString());
        QCOMPARE(m_localDrafts.last().first, topic.isEmpty() ? kComposerRoom : kComposerRoom + u':' + topic);
        QCOMPARE(m_localDrafts.last().second, QString());
        QVERIFY(!c->replying());
        QVERIFY(c->text().isEmpty());
    }

    // The draft store on a disk that fills up: a keystroke threw out of the composer's slot and
    // ended the process. The text stays in the field, the stored draft keeps its last value, the
    // user hears it once per run of failures, and typing on a disk with room stores again.
    void draftOnFullDisk()
    {
        TempDataDir dir;
        FaultyDisk disk;
        BoxStore boxes(dir.path());
        MessageDraftService drafts(boxes);
        QCOMPARE(runToEnd(drafts.init()), QString());
        m_draftStore = [&drafts](const QString &key, const QString &text) {
            return drafts.saveDraft(key, text);
        };
        auto c = composer();
        QSignalSpy notices(c.get(), &ChatComposer::notice);
        type(*c, QStringLiteral("h"));
        QCOMPARE(drafts.getDraft(kComposerRoom), u"h");

        disk.writeResult = SQLITE_FULL;
        type(*c, QStringLiteral("he"));
        type(*c, QStringLiteral("hel"));
        QCOMPARE(c->text(), u"hel");
        QCOMPARE(drafts.getDraft(kComposerRoom), u"h");
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(),
                 Localization::instance().current().chatDraftNotKept());
        QCOMPARE(notices[0][1].toBool(), true);
        // Clearing the field on a full disk keeps the last stored draft too.
        type(*c, QString());
        QCOMPARE(drafts.getDraft(kComposerRoom), u"h");
        QCOMPARE(notices.size(), 1);

        disk.writeResult = SQLITE_OK;
        type(*c, QStringLiteral("hello"));
        QCOMPARE(drafts.getDraft(kComposerRoom), u"hello");
        disk.writeResult = SQLITE_FULL;
        type(*c, QStringLiteral("hello!"));
        QCOMPARE(notices.size(), 2);
        QCOMPARE(c->text(), u"hello!");
    }

    // An edit sends the trimmed text even when unchanged and keeps the reply; starting an edit
    // ends an answer.
    void editKeepsReply()
    {
        auto c = composer();
        const MessageEntity own = composerMessage(QStringLiteral("m2"), QStringLiteral("same"));
        c->setReply(composerMessage(QStringLiteral("m1"), QStringLiteral("hi")), QStringLiteral("Bob"));
        c->startEditing(own);
        QVERIFY(!c->replying());
        QCOMPARE(c->text(), u"same");
        QCOMPARE(c->selectionStart(), 4);
        c->setReply(composerMessage(QStringLiteral("m1"), QStringLiteral("hi")), QStringLiteral("Bob"));
        type(*c, QStringLiteral(" same "));
        c->send();
        const QList<EditMessage> edits = m_messenger.sent<EditMessage>();
        QCOMPARE(edits.size(), 1);
        QCOMPARE(edits[0].messageId, u"m2");
        QCOMPARE(edits[0].content, u"same");
        QVERIFY(m_messenger.sent<SendMessage>().isEmpty());
        QVERIFY(!c->editing());
        QVERIFY(c->replying());
        // The send options are not offered during an edit.
        c->startEditing(own);
        QVERIFY(!c->beginSendOptions());
    }

    // A silent send carries the kept text, ends the reply and clears the composer.
    void silentSend()
    {
        auto c = composer();
        QVERIFY(!c->beginSendOptions());
        c->setReply(composerMessage(QStringLiteral("m1"), QStringLiteral("hi")), QStringLiteral("Bob"));
        type(*c, QStringLiteral(" quiet "));
        QVERIFY(c->beginSendOptions());
        c->sendSilently();
        const QList<SendMessage> sent = m_messenger.sent<SendMessage>();
        QCOMPARE(sent.size(), 1);
        QVERIFY(sent[0].silent);
        QCOMPARE(sent[0].content, u"quiet");
        QCOMPARE(sent[0].replyToId, std::optional<QString>(QStringLiteral("m1")));
        QVERIFY(c->text().isEmpty());
        QVERIFY(!c->replying());
    }

    // "Send later": the pickers start at now (up to a year on, time one hour later); the picked
    // local time goes out in UTC, a past one unchanged; a failure keeps the text and says so.
    void scheduledSend_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("sent") << false;
        QTest::newRow("fails") << true;
    }
    void scheduledSend()
    {
        QFETCH(bool, fails);
        FixedTimeZone zone("<+03>-3");
        m_scheduleFails = fails;
        m_clock.setNow(QDateTime(QDate(2026, 1, 5), QTime(22, 30), Qt::UTC)); // 01:30 local, 6 Jan
        auto c = composer();
        QSignalSpy notices(c.get(), &ChatComposer::notice);
        type(*c, QStringLiteral("later"));
        QVERIFY(c->beginSendOptions());
        const QVariantMap at = c->beginLater();
        QCOMPARE(at.value("day").toInt(), 6);
        QCOMPARE(at.value("lastYear").toInt(), 2027);
        QCOMPARE(at.value("hour").toInt(), 2);
        QCOMPARE(at.value("minute").toInt(), 30);
        // 00:15 local on the same day: already past, sent as it is.
        c->scheduleAt(2026, 1, 6, 0, 15);
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(m_scheduled.size(), 1);
        QCOMPARE(m_scheduled[0].content, u"later");
        QCOMPARE(m_scheduled[0].sendAt.toQDateTime(),
                 QDateTime(QDate(2026, 1, 5), QTime(21, 15), Qt::UTC));
        if (fails) {
            QCOMPARE(notices[0][0].toString(), u"Error: offline");
            QCOMPARE(c->text(), u"later");
        } else {
            QCOMPARE(notices[0][0].toString(), u"Scheduled");
            QVERIFY(c->text().isEmpty());
        }
    }

    // Mentions: "@" after a word character opens nothing; "@" alone offers the first 6
    // eligible members (not me, not without a username); a 33rd letter closes the strip; the
    // query matches handles by prefix and full names anywhere.
    void mentionTable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("usernames");
        QTest::newRow("e-mail") << "a@b" << QStringList{};
        QTest::newRow("after @") << "@@" << QStringList{};
        QTest::newRow("alone") << "@" << QStringList{"ann", "bob", "cat", "dan", "eve", "fay"};
        QTest::newRow("after space") << "hi @b" << QStringList{"bob"};
        QTest::newRow("full name") << "@ilso" << QStringList{"cat"};
        QTest::newRow("32 letters") << "@" + QString(32, u'a') << QStringList{};
        QTest::newRow("33 letters") << "@" + QString(33, u'a') << QStringList{};
        QTest::newRow("unicode letter ends it") << "@é" << QStringList{};
    }
    void mentionTable()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, usernames);
        m_messenger.current.groupMembers.insert(
            kComposerRoom, {member("me", QStringLiteral("me_myself")), member("u0", std::nullopt),
                    member("u1", QStringLiteral("ann")), member("u2", QStringLiteral("bob")),
                    member("u3", QStringLiteral("cat"), QStringLiteral("Cat"), QStringLiteral("Wilson")),
                    member("u4", QStringLiteral("dan")), member("u5", QStringLiteral("eve")),
                    member("u6", QStringLiteral("fay")), member("u7", QStringLiteral("gus"))});
        auto c = composer();
        type(*c, text);
        QStringList got;
        for (const GroupMemberEntity &m : c->mentionCandidates())
            got << *m.username;
        QCOMPARE(got, usernames);
        QCOMPARE(c->mentionCandidateRows().size(), usernames.size());
    }

    // The strip closes when the query stops matching; a direct chat has no member list.
    void mentionQueryFollowsText()
    {
        auto c = composer();
        type(*c, QStringLiteral("@"));
        QCOMPARE(c->mentionQuery(), std::optional<QString>(QString()));
        QVERIFY(c->mentionCandidates().isEmpty());
        type(*c, QStringLiteral("@") + QString(33, u'x'));
        QCOMPARE(c->mentionQuery(), std::nullopt);
        c->edited(QStringLiteral("@ab"), 0, 3);
        QCOMPARE(c->mentionQuery(), std::nullopt);
    }

    // Inserting in the middle keeps the text after the cursor and puts the cursor after the
    // space; without a match nothing changes.
    void insertMention()
    {
        auto c = composer();
        c->edited(QStringLiteral("hi @bo, see"), 6, 6);
        QCOMPARE(c->mentionQuery(), std::optional<QString>(QStringLiteral("bo")));
        c->insertMention(QStringLiteral("bob"));
        QCOMPARE(c->text(), u"hi @bob , see");
        QCOMPARE(c->selectionStart(), 8);
        QCOMPARE(c->selectionEnd(), 8);
        QCOMPARE(c->mentionQuery(), std::nullopt);
        c->edited(QStringLiteral("no mention"), 3, 3);
        c->insertMention(QStringLiteral("bob"));
        QCOMPARE(c->text(), u"no mention");
    }

    // A group's members are asked for once, for the suggestions; a direct chat's never.
    void groupMembersAskedOnce_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("asks");
        QTest::newRow("group") << "GROUP" << 1;
        QTest::newRow("direct") << "DIRECT" << 0;
    }
    void groupMembersAskedOnce()
    {
        QFETCH(QString, type);
        QFETCH(int, asks);
        ConversationEntity conversation{.id = kComposerRoom, .participantIds = {}};
        conversation.type = type;
        m_messenger.current.conversations = {conversation};
        auto c = composer();
        c->stateChanged();
        c->stateChanged();
        QCOMPARE(m_messenger.sent<LoadGroupMembers>().size(), asks);
    }

    // The typing line: an assistant status alone; one, two names; only empty texts.
    void typingLine_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("line");
        QTest::newRow("none") << QStringList{} << "";
        QTest::newRow("status") << QStringList{"Ann", "🔍 Searching"} << "🔍 Searching";
        QTest::newRow("one") << QStringList{"Ann"} << "Ann is typing...";
        QTest::newRow("two") << QStringList{"Ann", "", "Bob"} << "Ann, Bob are typing...";
        QTest::newRow("only empty") << QStringList{"", ""} << "is typing...";
    }
    void typingLine()
    {
        QFETCH(QStringList, texts);
        QFETCH(QString, line);
        auto c = composer(QStringLiteral("t1"));
        TypingEntries entry;
        for (int i = 0; i < texts.size(); ++i)
            entry.insert(QStringLiteral("u%1").arg(i), texts[i]);
        MessengerState s = m_messenger.current;
        if (!texts.isEmpty())
            s.typingUsers.insert(kComposerRoom + QStringLiteral(":t1"), entry);
        // Another room's and the whole conversation's typing are not this topic's.
        TypingEntries other;
        other.insert(QStringLiteral("x"), QStringLiteral("X"));
        s.typingUsers.insert(kComposerRoom, other);
        m_messenger.current = s;
        c->stateChanged();
        QCOMPARE(c->typingLine(), line);
        // A language switch writes the line again in the new language, without a new state.
        if (line.endsWith(u"typing...")) {
            QSignalSpy changed(c.get(), &ChatComposer::typingLineChanged);
            Localization::instance().setLocaleName(QStringLiteral("ru"));
            const QString russian = c->typingLine();
            Localization::instance().setLocaleName(QStringLiteral("en"));
            QVERIFY2(russian != line && !russian.contains(u"typing"), qPrintable(russian));
            QCOMPARE(changed.size(), 2);
            QCOMPARE(c->typingLine(), line);
        }
    }

    // Previews: 60 units shown whole, 61 cut with "...", never half a surrogate pair; a file
    // reply shows its name.
    void previews()
    {
        auto c = composer();
        const QString sixty(60, u'x');
        c->startEditing(composerMessage(QStringLiteral("m1"), sixty));
        QCOMPARE(c->editPreview(), sixty);
        c->startEditing(composerMessage(QStringLiteral("m1"), sixty + u'y'));
        QCOMPARE(c->editPreview(), sixty + QStringLiteral("..."));
        QCOMPARE(ChatComposer::cut(QString(59, u'x') + QStringLiteral("😀z"), 60, QStringLiteral("...")),
                 QString(59, u'x') + QStringLiteral("..."));
        MessageEntity file = composerMessage(QStringLiteral("m3"), QString());
        file.fileUrl = QStringLiteral("https://x/f.pdf");
        c->setReply(file, QStringLiteral("You"));
        QCOMPARE(c->replyPreview(), u"📎 File");
        file.fileName = QStringLiteral("f.pdf");
        c->setReply(file, QStringLiteral("You"));
        QCOMPARE(c->replyPreview(), u"📎 f.pdf");
    }

    // After the room closed, changes send nothing and the timers stay quiet.
    void closedRoomIsQuiet()
    {
        auto c = composer();
        type(*c, QStringLiteral("a"));
        m_open = false;
        c->endTyping();
        c->flushDraft();
        const QStringList before = m_messenger.names();
        type(*c, QStringLiteral("ab"));
        m_clock.advance(5000);
        QCOMPARE(m_messenger.names(), before);
        QCOMPARE(m_clock.pendingTimers(), 0);
    }

    // Attachment rules: the kind by name, the tile label, the file-URL rewrite, the card.
    void kindByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::newRow("jpg upper") << "IMG.JPG" << "image";
        QTest::newRow("heic") << "a.b.heic" << "image";
        QTest::newRow("webm") << "clip.webm" << "video";
        QTest::newRow("pdf") << "doc.pdf" << "";
        QTest::newRow("no dot, named like a kind") << "png" << "image";
        QTest::newRow("no dot") << "README" << "";
    }
    void kindByName()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QCOMPARE(ChatAttachments::kindByName(name).value_or(QString()), kind);
    }
    // A staged file's tile: long names cut, and without the direction controls the sent bubble
    // drops too (a name holding U+202E showed reordered, "photo…ng").
    void tileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tile");
        QTest::newRow("cut") << "seventeen_chars.x" << "seventee…";
        QTest::newRow("ten kept") << "ten_chars!" << "ten_chars!";
        QTest::newRow("nine kept") << "nine_char" << "nine_char";
        QTest::newRow("right-to-left override")
            << QStringLiteral("ph\u202Egnp.exe") << QStringLiteral("phgnp.exe");
        QTest::newRow("isolates, cut after")
            << QStringLiteral("\u2067invoice\u2069_\u202Efdp.exe") << QStringLiteral("invoice_…");
    }
    void tileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, tile);
        QCOMPARE(ChatAttachments::tileName(name), tile);
    }
    void fileUrlRewrite_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("out");
        const QString primary = QStringLiteral("https://api.orvel.test");
        QTest::newRow("mirror with port and query")
            << "http://mirror.example:9000/files/a/b.png?sig=1&x=2"
            << "https://api.orvel.test:9000/files/a/b.png?sig=1&x=2";
        QTest::newRow("already primary") << primary + "/files/a.png" << primary + "/files/a.png";
        QTest::newRow("relative") << "/files/a.png" << "/files/a.png";
    }
    void fileUrlRewrite()
    {
        QFETCH(QString, url);
        QFETCH(QString, out);
        QCOMPARE(ChatAttachments::onPrimaryHost(url, QStringLiteral("https://api.orvel.test")), out);
    }
    void contactCard()
    {
        ConversationEntity c;
        c.otherUserName = QStringLiteral("Bob \"B\"");
        c.otherUserId = QStringLiteral("u2");
        QCOMPARE(ChatAttachments::contactCardContent(c),
                 QStringLiteral("[CONTACT]{\"name\":\"Bob \\\"B\\\"\",\"userId\":\"u2\",\"avatar\":\"\"}"));
        ConversationEntity unknown;
        QCOMPARE(ChatAttachments::contactCardContent(unknown),
                 QStringLiteral(R"([CONTACT]{"name":"User","userId":null,"avatar":""})"));
    }

    // The poll sheet's options: 2 to start, no adding at 10, no removing at 2.
    void pollDraft()
    {
        PollDraft d;
        QCOMPARE(d.options().size(), 2);
        QVERIFY(!d.canRemove());
        d.remove(0);
        QCOMPARE(d.options().size(), 2);
        for (int i = 0; i < 10; ++i)
            d.add();
        QCOMPARE(d.options().size(), 10);
        QVERIFY(!d.canAdd());
        d.setOption(9, QStringLiteral("last"));
        d.remove(0);
        QCOMPARE(d.options().size(), 9);
        QCOMPARE(d.options().last(), u"last");
        QVERIFY(d.canAdd());
    }
};

ORVEL_TEST(TstChatComposer)
#include "tst_chat_composer.moc"
