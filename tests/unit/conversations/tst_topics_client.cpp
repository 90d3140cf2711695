#include "app/root_scope.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/url_scheme/app_links_source.h"
#include "e2e/signed_in_client.h"
#include "features/messenger/presentation/conversations/channel_directory_view_model.h"
#include "features/messenger/presentation/conversations/conversations_view_model.h"
#include "features/messenger/presentation/conversations/share_target_view_model.h"
#include "features/messenger/presentation/conversations/topics_list_view_model.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QQuickStyle>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace orvel;
using namespace orvel::test;
using namespace Qt::StringLiterals;

namespace {

// Gives the same form as the literal timestamps in the seeded data, such as
// 2026-01-05T09:30:00.000Z. Without toUTC a local time would be written with no zone suffix, and
// its reader could not tell the offset.
std::string iso(const QDateTime &t)
{
    return toStd(t.toUTC().toString(Qt::ISODateWithMs));
}

} // namespace

// The topics page, the channel directory and the share target inside the whole client against
// the stand-in, reached by clicking.
class TstTopicsClient : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    // Built from m_standIn, so it has to be declared after it; members are destroyed in reverse
    // order, which also makes the driver go first.
    ClientDriver m_ui{m_standIn};

    Router &router() { return m_ui.router(); }
    QQuickItem *find(const QString &name) { return m_ui.find(name); }
    bool shown(const QString &name) { return m_ui.shown(name); }
    void tap(const QString &name) { m_ui.tap(name); }
    int requestCount(const char *method, const QString &path)
    {
        int n = 0;
        // Each comparison adds 0 or 1. A record without a method falls back to the empty string
        // and so counts for no real method.
        for (const Json &r : recorded(m_standIn, 0, path))
            n += r.value("method", "") == method;
        return n;
    }
    // Later matches overwrite earlier ones, so the newest recorded body wins. With no match the
    // result is a null Json, which makes a comparison with an expected object fail instead of
    // crashing.
    Json lastBody(const char *method, const QString &path)
    {
        Json body;
        for (const Json &r : recorded(m_standIn, 0, path)) {
            if (r.value("method", "") == method)
                body = r.value("body", Json());
        }
        return body;
    }
    // Typing into the focused field, key by key.
    void type(const char *text)
    {
        // Keys go to the window, not to an item, so the target field must already have the focus.
        // Each char becomes one key click, which limits the text to ASCII: a UTF-8 letter would be
        // split into its bytes.
        for (const char *c = text; *c; ++c)
            QTest::keyClick(m_ui.window(), *c);
    }
    ConversationsViewModel *list() { return m_ui.viewModelOf<ConversationsViewModel>(u"conversationsScreen"_s); }

    // Signed in as u1 with a direct chat and a group with topics, on the list.
    void startOnList()
    {
        control(m_standIn, 0, u"/messenger/conversations"_s,
                Json{{"conversations",
                      Json::array({Json{{"id", "g-topics"}, {"type", "GROUP"}, {"name", "Builders"},
                                        {"participantIds", {"u1", "u2"}}, {"topicsEnabled", true},
                                        {"myRole", "OWNER"}, {"lastMessageContent", "Plans"},
                                        {"lastMessageAt", "2026-01-05T09:30:00.000Z"}},
                                   Json{{"id", "c-bob"}, {"type", "DIRECT"}, {"otherUserName", "Bob Demo"},
                                        {"participantIds", {"u1", "u2"}}, {"lastMessageContent", "Hi"},
                                        {"lastMessageAt", "2026-01-05T09:10:00.000Z"}}})}});
        m_ui.startSignedIn();
        // The condition is evaluated again on each poll, and the null check covers the time before
        // the conversations screen has a view model. Both seeded conversations must be in before a
        // test taps a tile.
        QTRY_VERIFY_WITH_TIMEOUT(list() && list()->rows()->rowCount() >= 2, 20000);
    }

private slots:
    void initTestCase()
    {
        // Qt Quick Controls takes its style only before the first QML that uses it is loaded, so
        // this precedes any start of the client.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    void init() { m_standIn.reset(0); }
    // Qt Test runs this after a failed test as well. The app link source and the session lock are
    // singletons that outlive the client, so their state is cleared by hand or it would carry over
    // into the next test.
    void cleanup()
    {
        m_ui.reset();
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    // The group's tile opens its topics inside the shell; the general topic is created, a
    // topic is added and deleted, and pushed events change a row.
    void topicsPage()
    {
        startOnList();
        tap(u"dismiss_g-topics"_s);
        QTRY_VERIFY_WITH_TIMEOUT(shown(u"topicsListScreen"_s), 15000);
        QVERIFY(shown(u"desktopShell"_s));
        auto *vm = m_ui.viewModelOf<TopicsListViewModel>(u"topicsListScreen"_s);
        QVERIFY(vm);
        // No topics are seeded here, so the single row comes from the client's own POST. The exact
        // count of 1 below also catches a general topic created twice.
        QTRY_COMPARE_WITH_TIMEOUT(vm->rows()->rowCount(), 1, 15000);
        QCOMPARE(vm->rows()->at(0).value(u"title"_s).toString(), u"Общая"_s);
        QCOMPARE(requestCount("POST", u"/messenger/conversations/g-topics/topics"_s), 1);
        const QString general = vm->rows()->at(0).value(u"id"_s).toString();

        // A new topic through the dialog.
        tap(u"topicAddButton"_s);
        QTRY_VERIFY_WITH_TIMEOUT(shown(u"topicNameField"_s), 10000);
        // type() sends its keys to whatever holds the focus, so the name field has to take it
        // first.
        find(u"topicNameField"_s)->forceActiveFocus();
        type("Releases");
        tap(u"topicIconCell_4"_s);
        m_ui.screenshots(u"topics_create_dialog"_s);
        tap(u"topicCreateButton"_s);
        QTRY_COMPARE_WITH_TIMEOUT(vm->rows()->rowCount(), 2, 10000);
        // The row count was awaited first, so the POST is already recorded. Cell 4, tapped above,
        // is what puts 📚 into the body.
        QVERIFY(lastBody("POST", u"/messenger/conversations/g-topics/topics"_s)
                == (Json{{"title", "Releases"}, {"icon", "📚"}}));
        // Accepts both outcomes, the dialog destroyed or merely hidden; the null test has to come
        // first because the second half dereferences the item.
        QTRY_VERIFY_WITH_TIMEOUT(!find(u"createTopicDialog"_s) || !find(u"createTopicDialog"_s)->isVisible(), 10000);
        QTest::qWait(400); // the dialog's modal layer fades out
        const QString releases = vm->rows()->at(1).value(u"id"_s).toString();

        // Pushed events: a message into the general topic, an icon change of the new one.
        m_standIn.emitEvent(0, u"u1"_s, u"new_message"_s,
                            Json{{"id", "m-live"}, {"conversationId", "g-topics"}, {"topicId", toStd(general)},
                                 {"senderId", "u2"}, {"senderName", "Bob Demo"}, {"content", "Ship it today"},
                                 {"sentAt", iso(QDateTime::currentDateTime())}});
        m_standIn.emitEvent(0, u"u1"_s, u"topic_updated"_s,
                            Json{{"topicId", toStd(releases)}, {"icon", "🔥"}});
        // The message came from u2 while u1 is signed in, so it counts as unread, and its topicId
        // selects the row that goes from 0 to 1.
        QTRY_COMPARE_WITH_TIMEOUT(vm->rows()->row(general).value(u"unreadCount"_s).toInt(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(vm->rows()->row(releases).value(u"icon"_s).toString(), u"🔥"_s, 10000);
        QTRY_VERIFY(shown(u"topicUnread_"_s + general));
        // Only the first name is kept: "Bob Demo" becomes " Bob: ", with a leading space.
        QCOMPARE(vm->rows()->row(general).value(u"senderLabel"_s).toString(), u" Bob: "_s);

        // Delete the new topic: the confirmation, then the row goes.
        QMetaObject::invokeMethod(find(u"topic_"_s + releases), "menuRequested");
        // The menu signal was invoked directly, without checking the result, so a failed call
        // would show up here as a timeout.
        QTRY_VERIFY_WITH_TIMEOUT(shown(u"topicDeleteConfirm"_s), 10000);
        tap(u"topicDeleteConfirm"_s);
        QTRY_COMPARE_WITH_TIMEOUT(requestCount("DELETE", u"/messenger/topics/"_s + releases), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(vm->rows()->rowCount(), 1, 10000);
        QTest::qWait(400);

        // Opening a topic passes it to the chat room; coming back reloads.
        const int gets = requestCount("GET", u"/messenger/conversations/g-topics/topics"_s);
        // The GET count was taken just before this click because earlier loads are included in it;
        // the return to the page must add exactly one.
        m_ui.click(find(u"topic_"_s + general));
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/messenger/g-topics"_s, 10000);
        const QVariantMap args = router().topPage()->arguments();
        QCOMPARE(args.value(u"topicId"_s).toString(), general);
        // The title handed over here is the icon, a space and the topic's title.
        QCOMPARE(args.value(u"topicTitle"_s).toString(), u"💬 Общая"_s);
        router().pop();
        QTRY_COMPARE_WITH_TIMEOUT(requestCount("GET", u"/messenger/conversations/g-topics/topics"_s), gets + 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(vm->rows()->row(general).value(u"unreadCount"_s).toInt(), 0, 10000);
    }

    // Icons, previews, the unread pill and a Russian date, for the screenshots.
    void topicsScreenshots()
    {
        const QDateTime now = QDateTime::currentDateTime();
        // Keeps the date in the current year where two days back allows it: 3 January gives 1
        // January, but 2 January would land in December, so a full year is subtracted and the
        // label check below lets that case through.
        const QDateTime earlier = now.date().dayOfYear() > 2 ? now.addDays(-2) : now.addYears(-1);
        // The four topics cover different rows: an own message that was read, one from another
        // member, one from a past year, and a topic with neither icon nor message. The
        // conversationId must match the group seeded in startOnList.
        control(m_standIn, 0, u"/messenger/topics"_s,
                Json{{"conversationId", "g-topics"},
                     {"topics",
                      Json::array({Json{{"id", "t-gen"}, {"title", "Общая"}, {"icon", "💬"},
                                        {"lastMessageContent", "Morning, team"}, {"lastMessageAt", iso(now)},
                                        {"lastMessageSenderId", "u1"}, {"lastMessageIsDelivered", true},
                                        {"lastMessageIsRead", true}},
                                   Json{{"id", "t-dev"}, {"title", "Development"}, {"icon", "🔧"},
                                        {"lastMessageContent", "Build is green again"},
                                        {"lastMessageAt", iso(earlier)}, {"lastMessageSenderId", "u2"},
                                        {"lastMessageSenderName", "Bob Demo"}},
                                   Json{{"id", "t-old"}, {"title", "Archive 2024"}, {"icon", "📋"},
                                        {"lastMessageContent", "Closed"},
                                        {"lastMessageAt", "2024-11-03T10:00:00.000Z"}},
                                   Json{{"id", "t-new"}, {"title", "Ideas"}}})}});
        startOnList();
        tap(u"dismiss_g-topics"_s);
        QTRY_VERIFY_WITH_TIMEOUT(shown(u"topic_t-new"_s), 15000);
        m_standIn.emitEvent(0, u"u1"_s, u"new_message"_s,
                            Json{{"id", "m-1"}, {"conversationId", "g-topics"}, {"topicId", "t-dev"},
                                 {"senderId", "u2"}, {"senderName", "Bob Demo"}, {"content", "Review please"},
                                 {"sentAt", iso(earlier)}});
        // The pushed message reuses the earlier time as sentAt, so the row still shows a past date
        // and not today's time when its label is read next.
        QTRY_VERIFY_WITH_TIMEOUT(shown(u"topicUnread_t-dev"_s), 10000);
        const QString label = find(u"topicTime_t-dev"_s)->property("text").toString();
        // A lowercase Cyrillic letter stands for a month or day written in Russian; it is demanded
        // only when the date falls in the current year.
        QVERIFY2(label.contains(QRegularExpression(u"[а-я]"_s)) || earlier.date().year() != now.date().year(),
                 qPrintable(label));
        m_ui.screenshots(u"topics_list"_s);
    }

    // The directory from the new-chat sheet: the first 20, a search and a subscription reach
    // the stand-in.
    void channelDirectory()
    {
        // More than the 20 rows expected from the first load, so the limit is visible.
        control(m_standIn, 0, u"/messenger/seed-directory"_s, Json{{"count", 25}});
        startOnList();
        tap(u"messenger_new_chat_fab"_s);
        tap(u"findChannelEntry"_s);
        QTRY_VERIFY_WITH_TIMEOUT(shown(u"channelDirectoryScreen"_s), 15000);
        auto *vm = m_ui.viewModelOf<ChannelDirectoryViewModel>(u"channelDirectoryScreen"_s);
        QVERIFY(vm);
        QTRY_COMPARE_WITH_TIMEOUT(vm->channels()->rowCount(), 20, 15000);

        // The field must gain the focus by itself on this screen; the typing below relies on it.
        QTRY_VERIFY_WITH_TIMEOUT(find(u"channelSearchField"_s)->hasActiveFocus(), 10000);
        type(" Directory 2");
        // Of the 25 seeded channels, 2 and 20 to 25 match, 1 + 6 = 7. Waiting for loading to end
        // as well avoids accepting rows while a request is still running.
        QTRY_VERIFY_WITH_TIMEOUT(vm->channels()->rowCount() == 7 && !vm->loading(), 15000); // 2, 20-25
        bool searched = false;
        // The text was typed with a leading space, yet the query must have Directory straight
        // after "q=", so the space has to be gone by the time the request is sent.
        for (const Json &r : recorded(m_standIn, 0, u"/messenger/channels"_s))
            searched |= r.value("rawQuery", "").find("q=Directory") != std::string::npos;
        QVERIFY(searched);

        tap(u"channelSubscribe_dir-2"_s);
        // The subscribe button giving way to an open button is the visible result; the recorded
        // POST and the row's text confirm it from both sides.
        QTRY_VERIFY_WITH_TIMEOUT(shown(u"channelOpen_dir-2"_s), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(requestCount("POST", u"/messenger/channels/dir-2/subscribe"_s), 1, 10000);
        QCOMPARE(vm->channels()->row(u"dir-2"_s).value(u"subscribersText"_s).toString(), u"3 subscribers"_s);
        m_ui.screenshots(u"channel_directory"_s);

        tap(u"channelSearchClear"_s);
        // Clearing the search must bring back the unfiltered first 20, which also makes dir-3
        // available to tap, since "Directory 2" did not match it.
        QTRY_COMPARE_WITH_TIMEOUT(vm->channels()->rowCount(), 20, 15000);
        tap(u"channel_dir-3"_s);
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/messenger/dir-3"_s, 10000);
    }

    // Two real files shared into a group with topics land in its chat room with the topic.
    void shareTarget()
    {
        control(m_standIn, 0, u"/messenger/topics"_s,
                Json{{"conversationId", "g-topics"},
                     {"topics", Json::array({Json{{"id", "t-gen"}, {"title", "Общая"}, {"icon", "💬"}},
                                             Json{{"id", "t-dev"}, {"title", "Development"}, {"icon", "🔧"}}})}});
        startOnList();
        // Removes its files when it goes out of scope, so it is kept to the end of the test, while
        // the client may still read them.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVariantList files;
        for (const QString &name : {u"notes.txt"_s, u"plan.txt"_s}) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("shared text\n");
            // The file object closes at the end of each pass, so the text is flushed to disk
            // before the list is handed to the router.
            files << QVariantMap{{u"path"_s, f.fileName()}, {u"kind"_s, u"file"_s}};
        }
        router().go(u"/share-target"_s, files);
        QTRY_VERIFY_WITH_TIMEOUT(shown(u"shareTargetScreen"_s), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(find(u"shareDescription"_s)->property("text").toString(), u"2 files"_s, 10000);
        tap(u"shareRow_g-topics"_s);
        QTRY_VERIFY_WITH_TIMEOUT(shown(u"pickTopic_1"_s), 10000);
        m_ui.screenshots(u"share_target_topics"_s);
        // The index counts from zero in the seeded order, so 1 is t-dev.
        tap(u"pickTopic_1"_s);
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/messenger/g-topics"_s, 15000);
        const QVariantMap args = router().topPage()->arguments();
        // The list must arrive as it was given to the router, with the same paths, kinds and
        // order.
        QCOMPARE(args.value(u"sharedFiles"_s).toList(), files);
        QCOMPARE(args.value(u"topicId"_s).toString(), u"t-dev"_s);
        // Here the title comes without its 🔧, unlike the title passed when a topic is opened from
        // the topics page.
        QCOMPARE(args.value(u"topicTitle"_s).toString(), u"Development"_s);
    }
};

ORVEL_TEST(TstTopicsClient)

#include "tst_topics_client.moc"
