#include "core/api/api_exception.h"
#include "features/messenger/presentation/conversations/channel_directory_view_model.h"
#include "features/messenger/presentation/conversations/share_target_view_model.h"
#include "features/messenger/presentation/conversations/topic.h"
#include "features/messenger/presentation/conversations/topics_list_view_model.h"
#include "l10n/localization.h"
#include "support/fake_clock.h"
#include "support/test_registry.h"
#include "unit/conversations/conversations_test_support.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorotask.h>

using namespace orvel;
using namespace orvel::test;
using namespace Qt::StringLiterals;

namespace {

QDateTime local(int y, int m, int d, int h = 12, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime);
}

QStringList column(const MapRowsModel &rows, const char *key)
{
    QStringList out;
    for (int i = 0; i < rows.rowCount(); ++i)
        out << rows.at(i).value(qstrcmp(key, "rowId") == 0 ? u"id"_s : QString::fromLatin1(key)).toString();
    return out;
}

// A topics service in memory: requests are recorded, answers may wait on the fake clock.
struct TopicsFixture
{
    FakeMessengerPort port;
    FakeClock clock{local(2026, 3, 10).toUTC()};
    Localization languages;
    TopicEvents events;
    QList<Json> stored;
    QStringList requests;
    qint64 getDelay = 0;
    bool getFails = false;
    int created = 0;
    QList<QVariantMap> opened;
    qint64 topicOpenMs = 1000;

    TopicsFixture()
    {
        languages.setLocaleName(u"en"_s);
        MessengerState s;
        s.currentUserId = u"me"_s;
        port.publish(s);
    }
    ConversationsEnvironment env()
    {
        ConversationsEnvironment e;
        e.port = &port;
        e.clock = &clock;
        e.localization = &languages;
        e.topicEvents = &events;
        e.get = [this](QString path, QueryParams) -> QCoro::Task<Json> {
            requests << u"GET "_s + path;
            if (getDelay)
                co_await clock.sleep(getDelay);
            if (getFails)
                throw ApiException(500, u"boom"_s);
            Json list = Json::array();
            for (const Json &t : stored)
                list.push_back(t);
            co_return list;
        };
        e.postJson = [this](QString path, Json body) -> QCoro::Task<Json> {
            requests << u"POST "_s + path + u' ' + dumpJson(body);
            Json topic = body;
            topic["id"] = "new-" + std::to_string(++created);
            stored << topic;
            co_return topic;
        };
        e.del = [this](QString path) -> QCoro::Task<> {
            requests << u"DELETE "_s + path;
            const QString id = path.section(u'/', -1);
            stored.removeIf([&](const Json &t) { return stringAt(t, "id") == id; });
            co_return;
        };
        e.pushAwait = [this](QString location, QVariantMap extra) -> QCoro::Task<> {
            extra.insert(u"location"_s, location);
            opened << extra;
            co_await clock.sleep(topicOpenMs);
        };
        return e;
    }
    MessageEntity message(const QString &conversationId, std::optional<QString> topicId,
                          const QString &content = u"hello"_s)
    {
        MessageEntity m{.id = u"m"_s, .conversationId = conversationId, .senderId = u"u2"_s,
                        .senderName = u"Bob Stone"_s, .content = content,
                        .sentAt = IsoDateTime::fromQDateTime(local(2026, 3, 10, 11, 30))};
        m.topicId = std::move(topicId);
        return m;
    }
};

// A directory whose answers wait until the test lets them through.
struct DirectoryFixture
{
    FakeClock clock{local(2026, 3, 10).toUTC()};
    Localization languages;
    QStringList queries;
    QStringList subscribes;
    QStringList pushed;
    QList<ChannelSummary> answer;
    bool listFails = false;
    bool subscribeFails = false;
    qint64 listDelay = 0;
    qint64 subscribeDelay = 0;

    DirectoryFixture() { languages.setLocaleName(u"en"_s); }
    ConversationsEnvironment env()
    {
        ConversationsEnvironment e;
        e.clock = &clock;
        e.localization = &languages;
        e.push = [this](const QString &l) { pushed << l; };
        e.listChannels = [this](QString q) -> QCoro::Task<QList<ChannelSummary>> {
            queries << q;
            const QList<ChannelSummary> now = answer;
            const bool fails = listFails;
            if (listDelay)
                co_await clock.sleep(listDelay);
            if (fails)
                throw ApiException(std::nullopt, u"error.noConnection"_s);
            co_return now;
        };
        e.subscribeToChannel = [this](QString id) -> QCoro::Task<> {
            subscribes << id;
            if (subscribeDelay)
                co_await clock.sleep(subscribeDelay);
            if (subscribeFails)
                throw ApiException(403, u"forbidden"_s);
        };
        return e;
    }
    static ChannelSummary channel(const QString &id, qint64 count, bool subscribed = false)
    {
        ChannelSummary c;
        c.id = id;
        c.name = u"Channel "_s + id;
        c.subscribersCount = count;
        c.isSubscribed = subscribed;
        return c;
    }
};

struct ShareFixture
{
    FakeMessengerPort port;
    Localization languages;
    QStringList requests;
    bool topicsFail = false;
    Json topics = Json::array();
    int clears = 0;
    int pops = 0;
    bool canPop = true;
    QStringList wentTo;
    QList<QVariantMap> extras;
    QList<std::function<void()>> queued;

    ShareFixture() { languages.setLocaleName(u"en"_s); }
    ConversationsEnvironment env()
    {
        ConversationsEnvironment e;
        e.port = &port;
        e.localization = &languages;
        e.get = [this](QString path, QueryParams) -> QCoro::Task<Json> {
            requests << path;
            if (topicsFail)
                throw ApiException(500, u"boom"_s);
            co_return topics;
        };
        e.clearSharedFiles = [this] { ++clears; };
        e.popRoot = [this] {
            ++pops;
            return canPop;
        };
        e.go = [this](const QString &l) { wentTo << l; };
        e.goWith = [this](const QString &l, const QVariantMap &extra) {
            wentTo << l;
            extras << extra;
        };
        e.later = [this](std::function<void()> fn) { queued << std::move(fn); };
        return e;
    }
    void runQueued()
    {
        const auto fns = std::exchange(queued, {});
        for (const auto &fn : fns)
            fn();
    }
};

ConversationEntity group(const QString &id, const QString &name, bool topics)
{
    ConversationEntity c = conversation(id, u"GROUP"_s);
    c.name = name;
    c.topicsEnabled = topics;
    return c;
}

QVariantMap sharedFile(const QString &path, const QString &kind)
{
    return {{u"path"_s, path}, {u"kind"_s, kind}};
}

} // namespace

// The topic record, its time label and the subtitle parts.
class TstTopicRules : public QObject
{
    Q_OBJECT

private slots:
    void fromMap()
    {
        const Topic full = Topic::fromMap(Json{{"id", "t1"}, {"title", "Dev"}, {"icon", "🔧"},
                                               {"lastMessageContent", "hi"},
                                               {"lastMessageAt", "2026-03-10T08:00:00.000Z"},
                                               {"lastMessageSenderName", "Ann"},
                                               {"lastMessageSenderId", "u2"},
                                               {"lastMessageIsDelivered", true},
                                               {"lastMessageIsRead", true},
                                               {"unreadCount", 7}});
        QCOMPARE(full.icon, u"🔧"_s);
        QCOMPARE(full.lastMessageAt->toUTC(), QDateTime(QDate(2026, 3, 10), QTime(8, 0), Qt::UTC));
        QVERIFY(full.lastMessageIsDelivered && full.lastMessageIsRead);
        // The unread count is the screen's own.
        QCOMPARE(full.unreadCount, 0);

        const Topic bare = Topic::fromMap(Json{{"id", "t2"}, {"title", "Bare"},
                                               {"lastMessageAt", "yesterday-ish"}});
        QCOMPARE(bare.icon, u"💬"_s);
        QVERIFY(!bare.lastMessageAt);
        QCOMPARE(topicTimeLabel(bare.lastMessageAt, local(2026, 3, 10)), QString());
        QVERIFY(!bare.lastMessageContent && !bare.lastMessageIsDelivered);

        QVERIFY_THROWS_EXCEPTION(JsonFormatError, Topic::fromMap(Json{{"title", "No id"}}));
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, Topic::fromMap(Json{{"id", "t3"}, {"title", 5}}));
    }

    void timeLabel_data()
    {
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<QString>("label");
        const QLocale ru(QLocale::Russian);
        QTest::newRow("today") << local(2026, 3, 10, 9, 5) << u"09:05"_s;
        QTest::newRow("yesterday, Russian month") << local(2026, 3, 9, 23, 59)
                                                  << ru.toString(QDate(2026, 3, 9), u"d MMM"_s);
        QTest::newRow("January") << local(2026, 1, 2) << ru.toString(QDate(2026, 1, 2), u"d MMM"_s);
        QTest::newRow("earlier year") << local(2025, 12, 31) << u"31.12.25"_s;
    }
    void timeLabel()
    {
        QFETCH(QDateTime, at);
        QFETCH(QString, label);
        // The month is Russian whatever the interface language.
        QCOMPARE(topicTimeLabel(at, local(2026, 3, 10, 15)), label);
        if (label.contains(u' '))
            QVERIFY(label.contains(u"мар"_s) || label.contains(u"янв"_s));
    }

    void subtitle_data()
    {
        QTest::addColumn<QString>("senderId");
        QTest::addColumn<QString>("senderName");
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<bool>("read");
        QTest::addColumn<int>("mark");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("own");
        using M = TopicSubtitle::Mark;
        QTest::newRow("own, read") << u"me"_s << u"Me Myself"_s << true << true << int(M::Read) << u" You: "_s << true;
        QTest::newRow("own, delivered") << u"me"_s << QString() << true << false << int(M::Delivered) << u" You: "_s << true;
        QTest::newRow("own, sent") << u"me"_s << QString() << false << false << int(M::Sent) << u" You: "_s << true;
        QTest::newRow("two-word name") << u"u2"_s << u"Bob Stone"_s << true << true << int(M::None) << u" Bob: "_s << false;
        QTest::newRow("no name") << u"u2"_s << QString() << false << false << int(M::None) << u" "_s << false;
    }
    void subtitle()
    {
        QFETCH(QString, senderId);
        QFETCH(QString, senderName);
        QFETCH(bool, delivered);
        QFETCH(bool, read);
        Topic t;
        t.lastMessageContent = u"text"_s;
        t.lastMessageSenderId = senderId;
        if (!senderName.isEmpty())
            t.lastMessageSenderName = senderName;
        t.lastMessageIsDelivered = delivered;
        t.lastMessageIsRead = read;
        const TopicSubtitle s = topicSubtitle(t, u"me"_s, u"You"_s);
        QTEST(int(s.mark), "mark");
        QTEST(s.label, "label");
        QTEST(s.ownLabel, "own");
    }

    // The confirmation names a topic, in Russian for a Russian interface only.
    void deleteTexts()
    {
        QCOMPARE(topicDeleteTexts(u"ru"_s).title, u"Удалить тему?"_s);
        QCOMPARE(topicDeleteTexts(u"ru_RU"_s).confirm, u"Удалить"_s);
        QCOMPARE(topicDeleteTexts(u"en"_s).title, u"Delete topic?"_s);
        QCOMPARE(topicDeleteTexts(u"uk"_s).cancel, u"Cancel"_s);
    }
};

// The topics page over a fake service and a fake realtime connection.
class TstTopicsViewModel : public QObject
{
    Q_OBJECT

private slots:
    // An empty group gets one general topic, created by the page.
    void emptyGroupGetsGeneralTopic()
    {
        TopicsFixture f;
        TopicsListViewModel vm(f.env(), u"g1"_s, u"Team"_s);
        QAbstractItemModelTester tester(vm.rows());
        QCOMPARE(vm.body(), TopicsListViewModel::Loading);
        vm.start();
        QTRY_COMPARE(vm.body(), TopicsListViewModel::List);
        QCOMPARE(f.requests, (QStringList{u"GET /messenger/conversations/g1/topics"_s,
                                          uR"(POST /messenger/conversations/g1/topics {"title":"Общая","icon":"💬"})"_s}));
        QCOMPARE(column(*vm.rows(), "title"), QStringList{u"Общая"_s});
        QCOMPARE(vm.countText(), u"1 topics"_s);
    }

    // Loads asked for while one runs merge into one later load, so only one general topic is
    // created.
    void overlappingLoadsCreateOneTopic()
    {
        TopicsFixture f;
        f.getDelay = 100;
        TopicsListViewModel vm(f.env(), u"g1"_s, u"Team"_s);
        vm.start();
        vm.load();
        vm.load();
        f.clock.advance(100);
        f.clock.advance(100);
        f.clock.advance(100);
        QTRY_VERIFY(!vm.loadRunning());
        QCOMPARE(f.requests.filter(u"POST"_s).size(), 1);
        QCOMPARE(f.requests.filter(u"GET"_s).size(), 2);
        QCOMPARE(vm.topics().size(), 1);
    }

    // Deleting the last topic collapses its row at once, then the reload recreates "Общая".
    void deletingLastTopicRecreatesGeneral()
    {
        TopicsFixture f;
        f.stored << Json{{"id", "t-old"}, {"title", "Old"}};
        TopicsListViewModel vm(f.env(), u"g1"_s, u"Team"_s);
        vm.start();
        QTRY_COMPARE(vm.rows()->rowCount(), 1);
        f.getDelay = 50;
        vm.remove(u"t-old"_s);
        QCOMPARE(vm.rows()->rowCount(), 0);
        // Still held, and counted, until the reload.
        QCOMPARE(vm.countText(), u"1 topics"_s);
        f.clock.advance(50);
        QTRY_COMPARE(column(*vm.rows(), "title"), QStringList{u"Общая"_s});
        QVERIFY(f.requests.contains(u"DELETE /messenger/topics/t-old"_s));
    }

    // A failed load keeps the list; a topic without a title fails the whole load.
    void failedLoadKeepsList()
    {
        TopicsFixture f;
        f.stored << Json{{"id", "t1"}, {"title", "One"}};
        TopicsListViewModel vm(f.env(), u"g1"_s, u"Team"_s);
        vm.start();
        QTRY_COMPARE(vm.rows()->rowCount(), 1);
        f.stored << Json{{"id", "t2"}};
        vm.load();
        QTRY_VERIFY(!vm.loadRunning());
        QCOMPARE(column(*vm.rows(), "rowId"), QStringList{u"t1"_s});
        f.stored.removeLast();
        f.getFails = true;
        vm.load();
        QTRY_VERIFY(!vm.loadRunning());
        QCOMPARE(column(*vm.rows(), "rowId"), QStringList{u"t1"_s});
    }

    // Messages raise the badge of their topic; others change nothing; a return from the topic
    // reloads and resets the counts.
    void liveMessagesAndReturn()
    {
        TopicsFixture f;
        f.stored << Json{{"id", "t1"}, {"title", "One"}, {"icon", "🔥"}}
                 << Json{{"id", "t2"}, {"title", "Two"}};
        TopicsListViewModel vm(f.env(), u"g1"_s, u"Team"_s);
        QAbstractItemModelTester tester(vm.rows());
        vm.start();
        QTRY_COMPARE(vm.rows()->rowCount(), 2);
        for (int i = 0; i < 3; ++i)
            emit f.events.message(f.message(u"g1"_s, u"t1"_s, u"third"_s));
        emit f.events.message(f.message(u"g2"_s, u"t2"_s));
        emit f.events.message(f.message(u"g1"_s, std::nullopt));
        emit f.events.message(f.message(u"g1"_s, u"t-unknown"_s));
        QVariantMap row = vm.rows()->row(u"t1"_s);
        QCOMPARE(row.value(u"unreadCount"_s).toInt(), 3);
        QCOMPARE(row.value(u"preview"_s).toString(), u"third"_s);
        QCOMPARE(row.value(u"senderLabel"_s).toString(), u" Bob: "_s);
        QCOMPARE(row.value(u"time"_s).toString(), u"11:30"_s);
        QCOMPARE(vm.rows()->row(u"t2"_s).value(u"unreadCount"_s).toInt(), 0);
        QVERIFY(!vm.rows()->row(u"t2"_s).value(u"hasSubtitle"_s).toBool());

        vm.open(u"t1"_s);
        QCOMPARE(f.opened.size(), 1);
        QCOMPARE(f.opened[0].value(u"location"_s).toString(), u"/dashboard/messenger/g1"_s);
        QCOMPARE(f.opened[0].value(u"topicId"_s).toString(), u"t1"_s);
        QCOMPARE(f.opened[0].value(u"topicTitle"_s).toString(), u"🔥 One"_s);
        const int gets = int(f.requests.filter(u"GET"_s).size());
        f.clock.advance(f.topicOpenMs);
        QTRY_COMPARE(f.requests.filter(u"GET"_s).size(), gets + 1);
        QTRY_COMPARE(vm.rows()->row(u"t1"_s).value(u"unreadCount"_s).toInt(), 0);
    }

    // An icon change needs both the topic and the icon.
    void topicUpdatedNeedsIcon()
    {
        TopicsFixture f;
        f.stored << Json{{"id", "t1"}, {"title", "One"}};
        TopicsListViewModel vm(f.env(), u"g1"_s, u"Team"_s);
        vm.start();
        QTRY_COMPARE(vm.rows()->rowCount(), 1);
        emit f.events.topicUpdated(Json{{"topicId", "t1"}, {"title", "Renamed"}});
        QCOMPARE(vm.rows()->row(u"t1"_s).value(u"icon"_s).toString(), u"💬"_s);
        emit f.events.topicUpdated(Json{{"topicId", "t1"}, {"icon", "🎮"}, {"title", "Renamed"}});
        QCOMPARE(vm.rows()->row(u"t1"_s).value(u"icon"_s).toString(), u"🎮"_s);
        QCOMPARE(vm.rows()->row(u"t1"_s).value(u"title"_s).toString(), u"One"_s);
    }

    // A blank title keeps the dialog; a real one is trimmed and appended.
    void createTopic()
    {
        TopicsFixture f;
        f.stored << Json{{"id", "t1"}, {"title", "One"}};
        TopicsListViewModel vm(f.env(), u"g1"_s, u"Team"_s);
        vm.start();
        QTRY_COMPARE(vm.rows()->rowCount(), 1);
        QVERIFY(!vm.create(u"   "_s, u"🎨"_s));
        QVERIFY(f.requests.filter(u"POST"_s).isEmpty());
        QVERIFY(vm.create(u"  Art  "_s, u"🎨"_s));
        QTRY_COMPARE(column(*vm.rows(), "title"), (QStringList{u"One"_s, u"Art"_s}));
        QCOMPARE(f.requests.last(), uR"(POST /messenger/conversations/g1/topics {"title":"Art","icon":"🎨"})"_s);
    }

    // Ids that are path segments stay one segment.
    void idsArePercentEncoded()
    {
        TopicsFixture f;
        f.stored << Json{{"id", "a/../b"}, {"title", "Odd"}};
        TopicsListViewModel vm(f.env(), u"g/1"_s, u"Team"_s);
        vm.start();
        QTRY_COMPARE(vm.rows()->rowCount(), 1);
        QCOMPARE(f.requests.first(), u"GET /messenger/conversations/g%2F1/topics"_s);
        vm.remove(u"a/../b"_s);
        QTRY_VERIFY(f.requests.contains(u"DELETE /messenger/topics/a%2F..%2Fb"_s));
    }
};

// The channel directory on a fake clock.
class TstChannelDirectory : public QObject
{
    Q_OBJECT

private slots:
    // Typing with short pauses sends one trimmed query after the last key; spaces send none.
    void debouncedSearch()
    {
        DirectoryFixture f;
        ChannelDirectoryViewModel vm(f.env());
        vm.start();
        QTRY_COMPARE(f.queries, QStringList{QString()});
        vm.edit(u" n"_s);
        f.clock.advance(200);
        vm.edit(u" ne"_s);
        f.clock.advance(200);
        vm.edit(u" new "_s);
        f.clock.advance(349);
        QCOMPARE(f.queries.size(), 1);
        f.clock.advance(1);
        QTRY_COMPARE(f.queries, (QStringList{QString(), u"new"_s}));
        vm.edit(u"   "_s);
        f.clock.advance(350);
        QTRY_COMPARE(f.queries.last(), QString());
    }

    // Only the newest load may change the list.
    void olderAnswerDropped()
    {
        DirectoryFixture f;
        ChannelDirectoryViewModel vm(f.env());
        f.listDelay = 100;
        f.answer = {DirectoryFixture::channel(u"old"_s, 1)};
        vm.start();
        f.clock.advance(50);
        f.answer = {DirectoryFixture::channel(u"new"_s, 2)};
        vm.refresh();
        f.clock.advance(50); // the first answers now, after the second was asked
        QCOMPARE(vm.channels()->rowCount(), 0);
        QVERIFY(vm.loading());
        f.clock.advance(50);
        QTRY_COMPARE(column(*vm.channels(), "rowId"), QStringList{u"new"_s});
        QVERIFY(!vm.loading());
    }

    // Subscribing counts up at once; a refusal rolls back, never below 0, with the snack.
    void subscribeAndRollback()
    {
        DirectoryFixture f;
        ChannelDirectoryViewModel vm(f.env());
        QSignalSpy snacks(&vm, &ChannelDirectoryViewModel::snack);
        f.answer = {DirectoryFixture::channel(u"c9"_s, 9)};
        vm.start();
        QTRY_COMPARE(vm.channels()->rowCount(), 1);
        vm.subscribe(u"c9"_s);
        QCOMPARE(vm.channels()->row(u"c9"_s).value(u"subscribersText"_s).toString(), u"10 subscribers"_s);
        QVERIFY(vm.channels()->row(u"c9"_s).value(u"subscribed"_s).toBool());
        QCOMPARE(snacks.size(), 0);

        // Refused: back to 9 with the snack.
        f.subscribeFails = true;
        ChannelDirectoryViewModel refused(f.env());
        QSignalSpy refusedSnacks(&refused, &ChannelDirectoryViewModel::snack);
        refused.start();
        QTRY_COMPARE(refused.channels()->rowCount(), 1);
        refused.subscribe(u"c9"_s);
        QTRY_COMPARE(refusedSnacks.size(), 1);
        QCOMPARE(refusedSnacks[0][0].toString(), u"Ошибка: ApiException(403): forbidden"_s);
        QVERIFY(refusedSnacks[0][1].toBool());
        QCOMPARE(refused.channels()->row(u"c9"_s).value(u"subscribersText"_s).toString(), u"9 subscribers"_s);
        QVERIFY(!refused.channels()->row(u"c9"_s).value(u"subscribed"_s).toBool());
    }

    // A reload answering 0 during the request stays 0 after the refusal.
    void rollbackNeverBelowZero()
    {
        DirectoryFixture f;
        f.subscribeFails = true;
        f.subscribeDelay = 100;
        f.answer = {DirectoryFixture::channel(u"c"_s, 5)};
        ChannelDirectoryViewModel vm(f.env());
        vm.start();
        QTRY_COMPARE(vm.channels()->rowCount(), 1);
        vm.subscribe(u"c"_s);
        f.answer = {DirectoryFixture::channel(u"c"_s, 0)};
        vm.refresh();
        QTRY_COMPARE(vm.channels()->row(u"c"_s).value(u"subscribersText"_s).toString(), u"0 subscribers"_s);
        QVERIFY(vm.channels()->row(u"c"_s).value(u"subscribed"_s).toBool());
        f.clock.advance(100);
        QTRY_VERIFY(!vm.channels()->row(u"c"_s).value(u"subscribed"_s).toBool());
        QCOMPARE(vm.channels()->row(u"c"_s).value(u"subscribersText"_s).toString(), u"0 subscribers"_s);
    }

    // A later search answering the channel as not subscribed keeps it subscribed.
    void subscribedHereSurvivesSearch()
    {
        DirectoryFixture f;
        f.answer = {DirectoryFixture::channel(u"c"_s, 3)};
        ChannelDirectoryViewModel vm(f.env());
        vm.start();
        QTRY_COMPARE(vm.channels()->rowCount(), 1);
        vm.subscribe(u"c"_s);
        vm.edit(u"chan"_s);
        f.clock.advance(350);
        QTRY_COMPARE(f.queries.size(), 2);
        QTRY_VERIFY(!vm.loading());
        QVERIFY(vm.channels()->row(u"c"_s).value(u"subscribed"_s).toBool());
        QCOMPARE(vm.channels()->row(u"c"_s).value(u"subscribersText"_s).toString(), u"3 subscribers"_s);
        vm.open(u"c"_s);
        QCOMPARE(f.pushed, QStringList{u"/dashboard/messenger/c"_s});
    }

    // A failed first load shows the error; a pull retries; a failure with channels keeps them.
    void failedFirstLoadAndPull()
    {
        DirectoryFixture f;
        f.listFails = true;
        ChannelDirectoryViewModel vm(f.env());
        QCOMPARE(vm.body(), ChannelDirectoryViewModel::Empty);
        vm.start();
        QTRY_COMPARE(vm.body(), ChannelDirectoryViewModel::Error);
        QCOMPARE(vm.errorText(), u"ApiException(null): error.noConnection"_s);
        f.listFails = false;
        ChannelSummary unnamed;
        unnamed.id = u"x"_s;
        unnamed.avatarUrl = u"javascript:alert(1)"_s;
        f.answer = {unnamed};
        vm.refresh();
        QTRY_COMPARE(vm.body(), ChannelDirectoryViewModel::List);
        const QVariantMap row = vm.channels()->row(u"x"_s);
        QCOMPARE(row.value(u"name"_s).toString(), u"—"_s);
        QCOMPARE(row.value(u"letter"_s).toString(), u"?"_s);
        QCOMPARE(row.value(u"avatarUrl"_s).toString(), QString());
        f.listFails = true;
        f.listDelay = 10;
        vm.refresh();
        QVERIFY(vm.showsProgress());
        f.clock.advance(10);
        QTRY_VERIFY(!vm.loading());
        QCOMPARE(vm.body(), ChannelDirectoryViewModel::List);
    }
};

// The share target over a fake state holder and service.
class TstShareTarget : public QObject
{
    Q_OBJECT

private slots:
    // Three videos: the camera tile and the count; one file by its name; none by 0.
    void preview()
    {
        ShareFixture f;
        const QVariantList videos{sharedFile(u"/tmp/a.mp4"_s, u"video"_s), sharedFile(u"/tmp/b.mp4"_s, u"video"_s),
                                  sharedFile(u"/tmp/c.mp4"_s, u"video"_s)};
        ShareTargetViewModel three(f.env(), videos);
        QCOMPARE(three.preview(), ShareTargetViewModel::Video);
        QCOMPARE(three.description(), u"3 files"_s);
        ShareTargetViewModel one(f.env(), {sharedFile(u"file:///tmp/pic.png"_s, u"image"_s)});
        QCOMPARE(one.preview(), ShareTargetViewModel::Image);
        QCOMPARE(one.description(), u"pic.png"_s);
        QCOMPARE(one.previewImage(), QUrl::fromLocalFile(u"/tmp/pic.png"_s));
        ShareTargetViewModel text(f.env(), {sharedFile(u"see this"_s, u"text"_s)});
        QCOMPARE(text.description(), u"see this"_s);
        QVERIFY(text.previewImage().isEmpty());
        ShareTargetViewModel none(f.env(), {});
        QCOMPARE(none.preview(), ShareTargetViewModel::File);
        QCOMPARE(none.description(), u"0 files"_s);
    }

    // Rows: recipients only, an owned channel named "Dialog"; opening reloads the list.
    void rows()
    {
        ShareFixture f;
        ConversationEntity owned = conversation(u"ch-own"_s, u"CHANNEL"_s);
        owned.myRole = u"OWNER"_s;
        ConversationEntity subscribed = conversation(u"ch-sub"_s, u"CHANNEL"_s);
        subscribed.myRole = u"SUBSCRIBER"_s;
        ConversationEntity direct = conversation(u"d1"_s);
        direct.otherUserName = u"Ann"_s;
        direct.lastMessageContent = u"hi"_s;
        // A name starting beyond the first plane gives its whole first character, never half
        // of a surrogate pair.
        ConversationEntity script = conversation(u"d2"_s);
        script.otherUserName = u"𝒜lice"_s;
        f.port.setConversations({direct, script, group(u"g1"_s, QString(), false), owned, subscribed});
        ShareTargetViewModel vm(f.env(), {});
        QAbstractItemModelTester tester(vm.rows());
        vm.start();
        QCOMPARE(f.port.eventTexts(), QStringList{u"load"_s});
        QCOMPARE(column(*vm.rows(), "rowId"), (QStringList{u"d1"_s, u"d2"_s, u"g1"_s, u"ch-own"_s}));
        QCOMPARE(column(*vm.rows(), "title"),
                 (QStringList{u"Ann"_s, u"𝒜lice"_s, u"Group"_s, u"Dialog"_s}));
        QCOMPARE(column(*vm.rows(), "letter"), (QStringList{u"A"_s, u"𝒜"_s, u"G"_s, u"D"_s}));
    }

    // What each kind of choice hands to the chat room.
    void handOver_data()
    {
        QTest::addColumn<bool>("topicsEnabled");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QByteArray>("topics");
        QTest::addColumn<bool>("picks");
        QTest::addColumn<QString>("topicId");
        QTest::addColumn<QString>("topicTitle");
        QTest::newRow("group without topics") << false << false << QByteArray("[]") << false << QString() << QString();
        QTest::newRow("topics fetch fails") << true << true << QByteArray("[]") << false << QString() << QString();
        QTest::newRow("no topics") << true << false << QByteArray("[]") << false << QString() << QString();
        QTest::newRow("picked topic") << true << false << QByteArray(R"([{"id":"t1","title":"Dev","icon":"🔧"}])")
                                      << true << u"t1"_s << u"Dev"_s;
        QTest::newRow("topic without title") << true << false << QByteArray(R"([{"id":"t2"}])") << true
                                             << u"t2"_s << QString();
    }
    void handOver()
    {
        QFETCH(bool, topicsEnabled);
        QFETCH(bool, fails);
        QFETCH(QByteArray, topics);
        QFETCH(bool, picks);
        ShareFixture f;
        f.topicsFail = fails;
        f.topics = *parseJson(topics);
        f.port.setConversations({group(u"g1"_s, u"Team"_s, topicsEnabled)});
        const QVariantList files{sharedFile(u"/tmp/a.txt"_s, u"file"_s)};
        ShareTargetViewModel vm(f.env(), files);
        QSignalSpy picker(&vm, &ShareTargetViewModel::pickerRequested);
        vm.choose(u"g1"_s);
        if (picks) {
            QTRY_COMPARE(picker.size(), 1);
            QCOMPARE(vm.pickerTopics().first().toMap().value(u"icon"_s).toString(),
                     topics.contains("icon") ? u"🔧"_s : u"💬"_s);
            QCOMPARE(f.pops, 0);
            vm.pickTopic(0);
        }
        QTRY_COMPARE(f.pops, 1);
        QCOMPARE(f.clears, 1);
        QCOMPARE(f.requests.size(), topicsEnabled ? 1 : 0);
        // The go comes a turn later, with the values taken before the pop.
        QVERIFY(f.wentTo.isEmpty());
        f.runQueued();
        QCOMPARE(f.wentTo, QStringList{u"/dashboard/messenger/g1"_s});
        const QVariantMap extra = f.extras.first();
        QCOMPARE(extra.value(u"sharedFiles"_s).toList(), files);
        QCOMPARE(extra.contains(u"topicId"_s), picks);
        if (picks) {
            QTEST(extra.value(u"topicId"_s).toString(), "topicId");
            QTEST(extra.value(u"topicTitle"_s).toString(), "topicTitle");
        }
        // A hand-over started: further taps and the close button do nothing.
        vm.choose(u"g1"_s);
        vm.close();
        f.runQueued();
        QCOMPARE(f.pops, 1);
        QCOMPARE(f.clears, 1);
        QCOMPARE(f.wentTo.size(), 1);
    }

    // Closing forgets the share; the root's only page leaves to the list instead.
    void close()
    {
        ShareFixture f;
        ShareTargetViewModel vm(f.env(), {sharedFile(u"/tmp/a"_s, u"file"_s)});
        vm.close();
        QCOMPARE(f.clears, 1);
        QCOMPARE(f.pops, 1);
        QVERIFY(f.wentTo.isEmpty());
        f.canPop = false;
        ShareTargetViewModel only(f.env(), {});
        only.close();
        QCOMPARE(f.clears, 2);
        QCOMPARE(f.wentTo, QStringList{u"/dashboard/messenger"_s});
    }
};

ORVEL_TEST(TstTopicRules)
ORVEL_TEST(TstTopicsViewModel)
ORVEL_TEST(TstChannelDirectory)
ORVEL_TEST(TstShareTarget)

#include "tst_topics.moc"
