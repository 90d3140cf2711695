#include "features/messenger/presentation/conversations/conversation_filter.h"
#include "features/messenger/presentation/conversations/conversation_tile_info.h"
#include "support/test_registry.h"
#include "unit/conversations/conversations_test_support.h"

#include <QTest>
#include <functional>

using namespace orvel;
using namespace orvel::test;
using namespace Qt::StringLiterals;

namespace {

// Every case of the list's filter works on this one set.
QList<ConversationEntity> listFixture()
{
    auto direct = [](const QString &id, const QString &name) {
        ConversationEntity c = conversation(id);
        c.otherUserName = name;
        return c;
    };
    auto named = [](const QString &id, const QString &type, const QString &name) {
        ConversationEntity c = conversation(id, type);
        c.name = name;
        return c;
    };
    QList<ConversationEntity> list;
    ConversationEntity d1 = direct(QStringLiteral("d1"), QStringLiteral("Alice"));
    d1.lastMessageAt = at(10);
    d1.unreadCount = 2;
    ConversationEntity d2 = direct(QStringLiteral("d2"), QStringLiteral("Bob"));
    d2.lastMessageAt = at(20);
    ConversationEntity g1 = named(QStringLiteral("g1"), QStringLiteral("GROUP"), QStringLiteral("Team"));
    g1.otherUserName = QStringLiteral("Zed");
    g1.lastMessageAt = at(5);
    ConversationEntity ch1 = named(QStringLiteral("ch1"), QStringLiteral("CHANNEL"), QStringLiteral("News"));
    ch1.otherUserName = QStringLiteral("Bobby");
    ch1.unreadCount = 1;
    ch1.lastMessageAt = at(15);
    list << d1 << d2 << g1 << ch1;
    // The four hidden types, named and unread like listable ones.
    for (const char *type : {"SAVED", "AI_ANALYST", "AI_OUTBOUND", "AI_INFORMER"}) {
        ConversationEntity hidden = named(QString::fromLatin1(type).toLower(), QString::fromLatin1(type),
                                          QStringLiteral("Alice"));
        hidden.otherUserName = QStringLiteral("Alice");
        hidden.unreadCount = 1;
        hidden.lastMessageAt = at(59);
        list << hidden;
    }
    ConversationEntity ar1 = direct(QStringLiteral("ar1"), QStringLiteral("Archie"));
    ar1.archivedAt = at(1);
    ar1.unreadCount = 5;
    ar1.lastMessageAt = at(58);
    ConversationEntity savedArchived = conversation(QStringLiteral("sa"), QStringLiteral("SAVED"));
    savedArchived.archivedAt = at(2);
    ConversationEntity p1 = direct(QStringLiteral("p1"), QStringLiteral("Pinned old"));
    p1.chatPinnedAt = at(1);
    p1.lastMessageAt = at(0, 8);
    // Pinned later, no messages at all.
    ConversationEntity p2 = named(QStringLiteral("p2"), QStringLiteral("GROUP"), QStringLiteral("Pinned new"));
    p2.chatPinnedAt = at(30);
    ConversationEntity n1 = direct(QStringLiteral("n1"), QStringLiteral("Nobody"));
    ConversationEntity n2 = direct(QStringLiteral("n2"), QStringLiteral("Nobody two"));
    list << ar1 << savedArchived << n1 << p1 << p2 << n2;
    return list;
}

QStringList idsOf(const QList<ConversationEntity> &list)
{
    QStringList ids;
    for (const ConversationEntity &c : list)
        ids << c.id;
    return ids;
}

} // namespace

// The list's pure rules: which conversations are rows and in which order, and what a tile
// shows for a conversation.
class TstConversationRules : public QObject
{
    Q_OBJECT

private slots:
    void filter_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("archivedOnly");
        QTest::addColumn<QStringList>("expected");
        const auto ids = [](const char *text) {
            return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts);
        };
        // Pins first (the later pin first, a pin without messages too), then the later last
        // message; no last message is the oldest, keeping the state's order among equals.
        QTest::newRow("all") << int(FilterTab::All) << "" << false << ids("p2 p1 d2 ch1 d1 g1 n1 n2");
        QTest::newRow("unread") << int(FilterTab::Unread) << "" << false << ids("ch1 d1");
        QTest::newRow("personal") << int(FilterTab::Personal) << "" << false << ids("p1 d2 d1 n1 n2");
        QTest::newRow("groups") << int(FilterTab::Groups) << "" << false << ids("p2 g1");
        QTest::newRow("channels") << int(FilterTab::Channels) << "" << false << ids("ch1");
        // Names: a direct one by the other user's, groups and channels by their own name.
        QTest::newRow("direct by other user") << int(FilterTab::All) << "BOB" << false << ids("d2");
        QTest::newRow("group by name") << int(FilterTab::All) << "team" << false << ids("g1");
        QTest::newRow("group not by other user") << int(FilterTab::All) << "zed" << false << ids("");
        QTest::newRow("channel by name") << int(FilterTab::All) << "new" << false << ids("p2 ch1");
        QTest::newRow("hidden types never") << int(FilterTab::All) << "alice" << false << ids("d1");
        QTest::newRow("query and chip") << int(FilterTab::Personal) << "nobody" << false << ids("n1 n2");
        // The archive: listable types only, the chip ignored, the state's order.
        QTest::newRow("archived") << int(FilterTab::All) << "" << true << ids("ar1");
        QTest::newRow("archived under a chip") << int(FilterTab::Groups) << "" << true << ids("ar1");
        QTest::newRow("archived by name") << int(FilterTab::All) << "bob" << true << ids("");
    }
    void filter()
    {
        QFETCH(int, tab);
        QFETCH(QString, query);
        QFETCH(bool, archivedOnly);
        QFETCH(QStringList, expected);
        const QList<ConversationEntity> list = listFixture();
        QCOMPARE(idsOf(filterConversations(list, {FilterTab(tab), query}, archivedOnly)), expected);
    }

    // The "Unread" badge counts every conversation that is not archived, of any type.
    void unreadTotalCountsHiddenTypes() { QCOMPARE(unreadTotal(listFixture()), qint64(2 + 1 + 4)); }

    void tiles()
    {
        const AppLocalizations &en = englishTexts();
        const std::unique_ptr<AppLocalizations> de = lookupAppLocalizations(u"de");
        const std::optional<QString> me = QStringLiteral("me");
        struct Case
        {
            const char *name;
            QString type;
            std::function<void(ConversationEntity &)> set;
            QString title;
            ConversationTileInfo::Subtitle kind;
            QString subtitle;
            const AppLocalizations *texts = nullptr;
        };
        using S = ConversationTileInfo::Subtitle;
        const auto system = [](const QString &content) {
            return [content](ConversationEntity &c) {
                c.lastMessageContent = content;
                c.lastMessageIsSystem = true;
                c.lastMessageSenderName = QStringLiteral("Lee");
            };
        };
        const auto message = [](const QString &content, const QString &sender) {
            return [content, sender](ConversationEntity &c) {
                c.lastMessageContent = content;
                c.lastMessageSenderId = sender;
                c.lastMessageSenderName = QStringLiteral("Lee");
                c.name = QStringLiteral("Team");
                c.otherUserName = QStringLiteral("Kim");
            };
        };
        const std::vector<Case> cases{
            {"analyst title", "AI_ANALYST", [](ConversationEntity &c) { c.name = QStringLiteral("x"); },
             "AI Analyst", S::None, ""},
            {"group name", "GROUP", [](ConversationEntity &c) { c.name = QStringLiteral("Team"); },
             "Team", S::Participants, "0 participants"},
            {"group without name", "GROUP", [](ConversationEntity &c) { c.participantCount = 3; },
             "Group", S::Participants, "3 participants"},
            {"channel without name or message", "CHANNEL", [](ConversationEntity &) {}, "Group",
             S::None, ""},
            {"direct name", "DIRECT", [](ConversationEntity &c) { c.otherUserName = QStringLiteral("Bob"); },
             "Bob", S::None, ""},
            {"direct without name", "DIRECT", [](ConversationEntity &) {}, "User", S::None, ""},
            // System texts: no sender prefix, unknown actions and non-JSON as stored.
            {"member added", "GROUP", system(R"({"action":"member_added","target":"Ann"})"), "Group",
             S::Preview, "Ann joined"},
            {"role changed", "GROUP", system(R"({"action":"role_changed","target":"Ann","role":"ADMIN"})"),
             "Group", S::Preview, "Ann is now ADMIN"},
            {"member left without actor", "GROUP", system(R"({"action":"member_left"})"), "Group",
             S::Preview, " left"},
            {"unknown action", "GROUP", system(R"({"action":"confetti"})"), "Group", S::Preview,
             R"({"action":"confetti"})"},
            {"system non-JSON", "DIRECT", system("plain words"), "User", S::Preview, "plain words"},
            // Contact cards, own and group sender prefixes.
            {"contact with name", "DIRECT", message(R"([CONTACT]{"name":"Max"})", "other"), "Kim",
             S::Preview, "👤 Max"},
            {"contact without name in group", "GROUP", message("[CONTACT]{}", "other"), "Team",
             S::Preview, "Lee: 👤 Contact"},
            {"contact not JSON", "DIRECT", message("[CONTACT]oops", "other"), "Kim", S::Preview,
             "👤 Contact"},
            // Polls read as their question.
            {"poll", "DIRECT", message(R"([POLL]{"question":"Tea?","options":[]})", "other"), "Kim",
             S::Preview, "📊 Tea?"},
            {"own poll not JSON", "DIRECT", message("[POLL]{", "me"), "Kim", S::Preview,
             "You: 📊 Poll"},
            {"own in direct", "DIRECT", message("hi", "me"), "Kim", S::Preview, "You: hi"},
            {"own in group", "GROUP", message("hi", "me"), "Team", S::Preview, "You: hi"},
            {"member in group", "GROUP", message("hi", "other"), "Team", S::Preview, "Lee: hi"},
            {"member in channel", "CHANNEL", message("hi", "other"), "Team", S::Preview, "Lee: hi"},
            {"other in direct", "DIRECT", message("hi", "other"), "Kim", S::Preview, "hi"},
            // Names from others: an override reorders nothing, a long sender leaves the line to
            // the message.
            {"spoofed names", "GROUP",
             [&](ConversationEntity &c) {
                 message("hi", "other")(c);
                 c.name = QStringLiteral("Team \u202Eexe.png");
                 c.lastMessageSenderName = QStringLiteral("Lee\u202E\u2066");
             },
             "Team exe.png", S::Preview, "Lee: hi"},
            {"long sender", "GROUP",
             [&](ConversationEntity &c) {
                 message("hi", "other")(c);
                 c.lastMessageSenderName = QString(300, QChar(0x0416));
             },
             "Team", S::Preview, QString(31, QChar(0x0416)) + QStringLiteral("…: hi")},
            // Drafts win over the preview unless blank.
            {"draft", "DIRECT",
             [&](ConversationEntity &c) {
                 message("hi", "other")(c);
                 c.draft = QStringLiteral("  later  ");
             },
             "Kim", S::Draft, "later"},
            {"blank draft", "DIRECT",
             [&](ConversationEntity &c) {
                 message("hi", "other")(c);
                 c.draft = QStringLiteral("   ");
             },
             "Kim", S::Preview, "hi"},
            {"German own prefix", "DIRECT", message("hi", "me"), "Kim", S::Preview, "Sie: hi", de.get()},
        };
        for (const Case &k : cases) {
            ConversationEntity c = conversation(QStringLiteral("c"), k.type);
            k.set(c);
            const ConversationTileInfo t =
                ConversationTileInfo::from(c, me, k.texts ? *k.texts : en, false);
            QVERIFY2(t.title == k.title, k.name);
            QVERIFY2(t.subtitleKind == k.kind, k.name);
            QVERIFY2(t.subtitle == k.subtitle, qPrintable(QString::fromLatin1(k.name) + ": " + t.subtitle));
            QVERIFY2((t.draftLabel == u"Draft: ") == (k.kind == S::Draft), k.name);
        }
    }

    void missedCallsAndBadges()
    {
        const AppLocalizations &en = englishTexts();
        const std::unique_ptr<AppLocalizations> de = lookupAppLocalizations(u"de");
        const std::optional<QString> me = QStringLiteral("me");
        struct Case
        {
            const char *name;
            QString content;
            bool system;
            QString sender;
            qint64 unread;
            const AppLocalizations *texts;
            bool missed;
        };
        const std::vector<Case> cases{
            {"missed", "Missed call", true, "other", 3, &en, true},
            {"own call", "Missed call", true, "me", 3, &en, false},
            {"already read", "Missed call", true, "other", 0, &en, false},
            {"not a system message", "Missed call", false, "other", 1, &en, false},
            {"locale text", "Verpasster Anruf (2 s)", true, "other", 1, de.get(), true},
            {"locale text elsewhere", "Verpasster Anruf", true, "other", 1, &en, false},
            {"fixed English text", "Missed call", true, "other", 1, de.get(), true},
            {"fixed Russian text", "Пропущенный звонок", true, "other", 1, &en, true},
        };
        for (const Case &k : cases) {
            ConversationEntity c = conversation(QStringLiteral("c"));
            c.lastMessageContent = k.content;
            c.lastMessageIsSystem = k.system;
            c.lastMessageSenderId = k.sender;
            c.unreadCount = k.unread;
            c.mentionCount = 1;
            c.lastMessageAt = at(7);
            const ConversationTileInfo t = ConversationTileInfo::from(c, me, *k.texts, false);
            QVERIFY2(t.missedCall == k.missed, k.name);
            // The missed-call pill hides the unread pill and the mention.
            QVERIFY2(t.showsUnreadPill() == (!k.missed && k.unread > 0), k.name);
            QVERIFY2(t.showsMention() == t.showsUnreadPill(), k.name);
        }

        // Muted with unread: still a pill (grey in the view), muted mark kept.
        ConversationEntity muted = conversation(QStringLiteral("m"));
        muted.isMuted = true;
        muted.unreadCount = 4;
        ConversationTileInfo t = ConversationTileInfo::from(muted, me, en, false);
        QVERIFY(t.muted && t.showsUnreadPill() && t.hasTrailing());
        QVERIFY(t.time.isEmpty());
        // Nothing at all: no trailing column, no time.
        t = ConversationTileInfo::from(conversation(QStringLiteral("e")), me, en, false);
        QVERIFY(!t.hasTrailing());
        // A time in local "HH:mm".
        ConversationEntity timed = conversation(QStringLiteral("t"));
        timed.lastMessageAt = at(7);
        QCOMPARE(ConversationTileInfo::from(timed, me, en, true).time,
                 at(7).toQDateTime().toLocalTime().toString(QStringLiteral("HH:mm")));
    }

    // A group with topics opens its topics page; a channel with topics opens the chat room.
    void tapRule()
    {
        ConversationEntity group = conversation(QStringLiteral("g"), QStringLiteral("GROUP"));
        group.topicsEnabled = true;
        ConversationTileInfo t = ConversationTileInfo::from(group, {}, englishTexts(), false);
        QCOMPARE(t.tap, ConversationTileInfo::Tap::Topics);
        QCOMPARE(t.topicsTitle, u"Group");
        ConversationEntity channel = conversation(QStringLiteral("c"), QStringLiteral("CHANNEL"));
        channel.topicsEnabled = true;
        QCOMPARE(ConversationTileInfo::from(channel, {}, englishTexts(), false).tap,
                 ConversationTileInfo::Tap::ChatRoom);
    }

    // Avatars load only http(s) addresses; a relative one under the API base; ids enter
    // locations as one encoded segment.
    void addresses()
    {
        const QString base = QStringLiteral("https://api.example/v1");
        QCOMPARE(loadableImageUrl(QStringLiteral("https://cdn.example/a.png"), base),
                 u"https://cdn.example/a.png");
        QCOMPARE(loadableImageUrl(QStringLiteral("/files/a.png"), base),
                 u"https://api.example/v1/files/a.png");
        QCOMPARE(loadableImageUrl(QStringLiteral("//evil.example/a.png"), base),
                 u"https://api.example/v1//evil.example/a.png");
        for (const char *refused : {"file:///etc/passwd", "javascript:alert(1)", "qrc:/x.png",
                                    "data:image/png;base64,AA", "", "   "})
            QVERIFY2(loadableImageUrl(QString::fromLatin1(refused), base).isEmpty(), refused);
        ConversationEntity c = conversation(QStringLiteral("c"));
        c.otherUserName = QStringLiteral("éva");
        c.otherUserAvatar = QStringLiteral("file:///etc/passwd");
        const ConversationTileInfo t = ConversationTileInfo::from(c, {}, englishTexts(), false, base);
        QCOMPARE(t.avatar, ConversationTileInfo::Avatar::Letter);
        QCOMPARE(t.avatarLetter, u"É");

        QCOMPARE(chatRoomLocation(QStringLiteral("a/b?c#d")),
                 std::optional<QString>(QStringLiteral("/dashboard/messenger/a%2Fb%3Fc%23d")));
        QCOMPARE(chatRoomLocation(QStringLiteral("..")), std::nullopt);
        QCOMPARE(chatRoomLocation(QString()), std::nullopt);
    }

    void contactRequestTile()
    {
        const Json full = Json{{"id", "r1"}, {"senderId", "u3"}, {"senderName", "Carol"},
                               {"senderUsername", "carol"}};
        ContactRequestTileInfo t = ContactRequestTileInfo::from(full, englishTexts());
        QCOMPARE(t.name, u"Carol");
        QCOMPARE(t.subtitle, u"@carol · contact requests");
        QCOMPARE(t.avatarLetter, u"C");
        t = ContactRequestTileInfo::from(Json{{"id", "r2"}}, englishTexts());
        QCOMPARE(t.name, u"User");
        QCOMPARE(t.senderId, QString());
        QCOMPARE(t.subtitle, u"Contact requests");
    }
};

ORVEL_TEST(TstConversationRules)
#include "tst_conversation_rules.moc"
