/*
 * Tests the logic behind the conversation list without a window, a network or real waiting for
 * timers: the list and archive view-models, the saved-messages tile, the move of legacy
 * preferences and the nickname gate. Fixture builds an environment whose callbacks write into
 * plain lists, while its requests go to Replies and stay suspended until the test answers them by
 * number. A test therefore acts, advances the fake clock, compares the recorded calls, answers,
 * and polls for the outcome. Answers may be given in any order, which is how overtaking searches
 * are produced.
 */
#include "core/api/api_exception.h"
#include "core/storage/box_store.h"
#include "core/utils/log_capture.h"
#include "features/messenger/presentation/conversations/conversations_view_model.h"
#include "features/messenger/presentation/conversations/local_prefs_migration.h"
#include "l10n/localization.h"
#include "support/fake_clock.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"
#include "unit/conversations/conversations_test_support.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <map>
#include <qcoro/qcorosignal.h>

using namespace orvel;
using namespace orvel::test;
using namespace Qt::StringLiterals;

namespace {

// Requests as the screens send them; each waits until the test answers it, unless
// `immediate` answers at once.
class Replies : public QObject
{
    Q_OBJECT
public:
    // Every request in the order it was made. Its position here is the number that answer() and
    // fail() take, so the first request is 0.
    QStringList calls;
    // Asked first for each call. Returning nullopt leaves the call waiting for answer() or fail()
    // as if this were not set.
    std::function<std::optional<Json>(const QString &call)> immediate;

    // A coroutine that takes its text by value, because it outlives the caller's string while it
    // is suspended. It runs up to its first wait at once, so the call is recorded before request()
    // returns.
    QCoro::Task<Json> request(QString call)
    {
        const int n = int(calls.size());
        calls << call;
        if (immediate) {
            if (std::optional<Json> now = immediate(call))
                co_return *now;
        }
        // The object may be destroyed while a request is still waiting. The guarded pointer turns
        // null then, and it is tested first in the loop so that m_answers is not touched on a dead
        // object.
        QPointer<Replies> self(this);
        // answered() wakes all waiting requests, whichever one was answered, so each checks for
        // its own number and goes back to waiting if it is missing. An answer stored before this
        // point is found without any wait.
        while (self && !m_answers.count(n))
            co_await qCoro(this, &Replies::answered);
        if (!self)
            throw std::runtime_error("gone");
        const auto answer = m_answers.at(n);
        // A stored status means failure: fail(2, 500) makes the third request throw an
        // ApiException with status 500, as a refused HTTP call would.
        if (answer.second)
            throw ApiException(answer.second, QStringLiteral("failed"));
        co_return answer.first;
    }
    // The answer is stored before the signal goes out, because the woken coroutines look it up in
    // the map straight away.
    void answer(int n, Json body)
    {
        m_answers[n] = {std::move(body), std::nullopt};
        emit answered();
    }
    void fail(int n, int status)
    {
        m_answers[n] = {Json(), status};
        emit answered();
    }

signals:
    void answered();

private:
    // Keyed by call number. The second part of the pair is the HTTP status of a failure and stays
    // empty for an answer, which uses the first part.
    std::map<int, std::pair<Json, std::optional<int>>> m_answers;
};

// Everything a view-model needs from outside, faked, plus records of what it did. env() hands out
// pointers to these members and lambdas holding `this`, so a Fixture must outlive the view-models
// made from it; the tests declare it first for that reason.
struct Fixture
{
    FakeMessengerPort port;
    FakeClock clock;
    Localization languages;
    Replies replies;
    FakeInformerFlag informer;
    QStringList pushed;
    QStringList went;
    QList<std::pair<QString, QVariantMap>> pages;
    int profileLoads = 0;
    std::optional<Json> cachedProfile;
    QList<Json> savedProfiles;
    // While set, saving a profile throws as a full disk would, and neither savedProfiles nor
    // cachedProfile changes.
    bool cacheBroken = false;

    // The expected texts in the tests are English, so the language is not left to the machine's
    // settings.
    Fixture() { languages.setLocaleName(QStringLiteral("en")); }

    ConversationsEnvironment env()
    {
        ConversationsEnvironment e;
        e.port = &port;
        e.clock = &clock;
        e.localization = &languages;
        e.apiBase = [] { return QStringLiteral("https://api.example"); };
        // The query is appended to the text unencoded, as in "GET /messenger/messages/search
        // q=abc", so one string comparison covers the path and its parameters.
        e.get = [this](QString path, QueryParams query) {
            QString call = QStringLiteral("GET ") + path;
            for (const auto &[k, v] : query)
                call += u' ' + k + u'=' + v;
            return replies.request(call);
        };
        e.post = [this](QString path) { return replies.request(QStringLiteral("POST ") + path); };
        e.patch = [this](QString path, Json body) {
            return replies.request(QStringLiteral("PATCH ") + path + u' ' + dumpJson(body));
        };
        e.cachedProfile = [this] { return cachedProfile; };
        // A successful save also becomes the cached profile, so later reads see it, as they would
        // with a real cache.
        e.saveProfile = [this](const Json &p) {
            if (cacheBroken)
                throw std::runtime_error("disk full");
            savedProfiles << p;
            cachedProfile = p;
        };
        e.informer = &informer;
        e.requestProfileLoad = [this] { ++profileLoads; };
        e.push = [this](const QString &l) { pushed << l; };
        e.go = [this](const QString &l) { went << l; };
        // Only the page's name and arguments are recorded. The factory is ignored, so no page
        // view-model is built when a test opens one.
        e.pushPage = [this](const QString &screen, const QVariantMap &args, ViewModelFactory) {
            pages << std::pair{screen, args};
        };
        return e;
    }
};

// The minute sets the last message's time, which decides the order of unpinned rows: a higher
// number stands further up.
ConversationEntity named(const QString &id, const QString &name, int minute)
{
    ConversationEntity c = conversation(id);
    c.otherUserName = name;
    c.lastMessageAt = at(minute);
    return c;
}

// The ids in the order the model shows them, which lets a test compare filtering and sorting in
// one step.
QStringList rowIds(const ConversationRowsModel &model)
{
    QStringList ids;
    for (const ConversationRow &r : model.records())
        ids << r.conversation().id;
    return ids;
}

} // namespace

// The list's view-model on a fake clock and a fake state holder: the message search, the
// opening loads, the entries, the actions and the rows model's updates.
class TstConversationsViewModel : public QObject
{
    Q_OBJECT

private slots:
    // One character searches nothing; two then a third within 500 ms send one request.
    void searchDebounce()
    {
        Fixture f;
        ConversationsViewModel vm(f.env());
        // The text is trimmed before its length counts, so " a " is one character and too short to
        // search. The clock then passes well beyond the delay to show that no request was merely
        // late.
        vm.editQuery(QStringLiteral(" a "));
        QCOMPARE(vm.query(), u"a");
        f.clock.advance(2000);
        QVERIFY(f.replies.calls.isEmpty());
        QVERIFY(!vm.showsMessageSearch());

        vm.editQuery(QStringLiteral("ab"));
        // The flag is raised by typing and not by the request, so it is already true during the
        // delay.
        QVERIFY(vm.searching());
        // The second edit restarts the delay. "ab" is typed at 0 and "abc" at 300 ms, so the
        // request is due at 800 ms; at 799 there is still none, and the last millisecond brings
        // it. Had the first delay kept running, a request would have gone out at 500.
        f.clock.advance(300);
        vm.editQuery(QStringLiteral("abc"));
        f.clock.advance(499);
        QVERIFY(f.replies.calls.isEmpty());
        f.clock.advance(1);
        QCOMPARE(f.replies.calls, QStringList{u"GET /messenger/messages/search q=abc"_qs});
        QCOMPARE(vm.searchHeader(), u"Search in messages...");

        // The second object has nothing but its content, yet it counts as a result, so the header
        // says 2.
        f.replies.answer(0, Json::array({Json{{"content", "abc!"}, {"senderName", "Bob"},
                                              {"conversationId", "c/1"},
                                              {"sentAt", "2026-01-05T09:30:00Z"}},
                                         Json{{"content", "no target"}}}));
        QTRY_VERIFY(!vm.searching());
        QCOMPARE(vm.searchHeader(), u"Found in messages (2)");
        const QVariantList results = vm.messageResults();
        // The service sends UTC and the list shows local time. The expected text goes through the
        // same conversion, so the test holds in any time zone.
        QCOMPARE(results.at(0).toMap().value("time").toString(),
                 at(30).toQDateTime().toLocalTime().toString(QStringLiteral("dd.MM HH:mm")));
        // A result without "conversationId" is shown but leads nowhere.
        QVERIFY(results.at(0).toMap().value("tappable").toBool());
        QVERIFY(!results.at(1).toMap().value("tappable").toBool());
        vm.openMessageResult(1);
        QVERIFY(f.pushed.isEmpty());
        vm.openMessageResult(0);
        // The slash in the id "c/1" is percent-encoded; left as it is, it would split the location
        // into one segment too many.
        QCOMPARE(f.pushed, QStringList{u"/dashboard/messenger/c%2F1"_qs});

        // Back to one character: results and the flag go.
        vm.editQuery(QStringLiteral("a"));
        QVERIFY(vm.messageResults().isEmpty() && !vm.searching());
    }

    // An answer that a later search superseded is dropped; a failure keeps what was shown.
    void supersededAndFailedSearches()
    {
        Fixture f;
        ConversationsViewModel vm(f.env());
        vm.editQuery(QStringLiteral("abc"));
        f.clock.advance(500);
        vm.editQuery(QStringLiteral("abcd"));
        f.clock.advance(500);
        // The first request is already on its way when the text changes, so both are open and can
        // be answered in the wrong order.
        QCOMPARE(f.replies.calls.size(), 2);
        // The newer search is answered first and ends the waiting state; the older answer then
        // comes in late, with two hits that must not replace the one shown.
        f.replies.answer(1, Json::array({Json{{"content", "new"}}}));
        QTRY_VERIFY(!vm.searching());
        f.replies.answer(0, Json::array({Json{{"content", "old"}}, Json{{"content", "old"}}}));
        // Nothing is expected to change, so there is no condition to poll for. The short real wait
        // gives the late answer its chance to do harm before the check.
        QTest::qWait(20);
        QCOMPARE(vm.rawMessageResults().size(), 1);
        QCOMPARE(vm.messageResults().at(0).toMap().value("content").toString(), u"new");

        vm.editQuery(QStringLiteral("abcde"));
        f.clock.advance(500);
        f.replies.fail(2, 500);
        QTRY_VERIFY(!vm.searching());
        // Still 1, the single "new" result from before: the failure ends the search but does not
        // empty the results.
        QCOMPARE(vm.searchHeader(), u"Found in messages (1)");
        // An answer that is not a list of objects counts as a failure.
        vm.editQuery(QStringLiteral("abcdef"));
        f.clock.advance(500);
        // Numbers stand where objects are expected. The answer must be rejected as a whole, so the
        // earlier result remains.
        f.replies.answer(3, Json::array({1, 2}));
        QTRY_VERIFY(!vm.searching());
        QCOMPARE(vm.rawMessageResults().size(), 1);
    }

    // The clear button empties the name filter only: results and a pending search stay.
    void clearButtonKeepsSearch()
    {
        Fixture f;
        ConversationsViewModel vm(f.env());
        vm.editQuery(QStringLiteral("hello"));
        f.clock.advance(500);
        f.replies.answer(0, Json::array({Json{{"content", "hello"}}}));
        QTRY_VERIFY(!vm.searching());
        // Starts a new delay, which is still running when the query is cleared on the next line.
        vm.editQuery(QStringLiteral("hello w"));
        vm.clearQuery();
        QCOMPARE(vm.query(), QString());
        // The section is hidden because the query is empty, while the results and the running
        // search are kept behind it.
        QVERIFY(!vm.showsMessageSearch());
        QCOMPARE(vm.rawMessageResults().size(), 1);
        QVERIFY(vm.searching());
        f.clock.advance(500);
        // The delayed search goes out with the text it was started for, "hello w", although the
        // query is empty by now.
        QCOMPARE(f.replies.calls.last(), u"GET /messenger/messages/search q=hello w");
        f.replies.answer(1, Json::array());
        QTRY_VERIFY(!vm.searching());
        // An empty list is a valid answer and replaces the old results, unlike a failure, which
        // keeps them.
        QVERIFY(vm.rawMessageResults().isEmpty());
    }

    // Opening loads only when connected and idle; the profile is asked for every time.
    void openingLoads()
    {
        struct Case
        {
            bool connected;
            bool loading;
            bool loads;
        };
        // Only the connected and idle case may load. While disconnected a load could not succeed,
        // and during a running load a second one would be double work; the profile request does
        // not depend on either.
        for (const Case k : {Case{false, false, false}, Case{true, true, false}, Case{true, false, true}}) {
            Fixture f;
            MessengerState s;
            s.isConnected = k.connected;
            s.isLoading = k.loading;
            // Published before the view-model is made, so start() finds this state and does not
            // have to react to a change.
            f.port.publish(s);
            ConversationsViewModel vm(f.env());
            vm.start();
            QCOMPARE(f.port.eventTexts().contains(u"load"_qs), k.loads);
            QCOMPARE(f.profileLoads, 1);
        }
    }

    // The informer entry follows the profile flag, and hides while a query is typed.
    void informerEntry()
    {
        Fixture f;
        ConversationsViewModel vm(f.env());
        QSignalSpy changed(&vm, &ConversationsViewModel::changed);
        QVERIFY(!vm.showsInformer());
        f.informer.set(true);
        QVERIFY(vm.showsInformer());
        // The screen learns about the entry through this signal; a changed flag without it would
        // leave the entry hidden.
        QVERIFY(!changed.isEmpty());
        vm.editQuery(QStringLiteral("x"));
        // One character is too short for a message search but already filters the names, and that
        // is enough to hide the entry.
        QVERIFY(!vm.showsInformer());
        vm.clearQuery();
        f.informer.set(false);
        QVERIFY(!vm.showsInformer());
    }

    // What each action sends; archiving a pinned row also unpins it, after the archive.
    void actions()
    {
        Fixture f;
        ConversationEntity pinned = named(QStringLiteral("p"), QStringLiteral("Pia"), 1);
        pinned.chatPinnedAt = at(2);
        ConversationEntity archived = named(QStringLiteral("a"), QString(), 3);
        // Without a name the view-model falls back to the general "User", which the sheet's texts
        // below show.
        archived.otherUserName.reset();
        archived.archivedAt = at(4);
        f.port.setConversations({pinned, archived});
        ConversationsViewModel vm(f.env());
        // The port records the events without applying them, so "p" remains pinned and unarchived
        // throughout. That is why archiving it sends "archive p 1" and "pin p 0", and togglePin
        // sends "pin p 0" once more. "a" is archived, so it gets "archive a 0" with no pin event.
        // An unknown id counts as neither pinned nor archived, so both toggles switch it on.
        vm.toggleArchive(QStringLiteral("p"));
        vm.togglePin(QStringLiteral("p"));
        vm.toggleArchive(QStringLiteral("a"));
        vm.togglePin(QStringLiteral("gone"));
        vm.toggleArchive(QStringLiteral("gone"));
        vm.deleteConversation(QStringLiteral("p"));
        QCOMPARE(f.port.eventTexts(),
                 (QStringList{"archive p 1", "pin p 0", "pin p 0", "archive a 0", "pin gone 1",
                              "archive gone 1", "delete p"}));
        const QVariantMap sheet = vm.actionsFor(QStringLiteral("a"));
        QCOMPARE(sheet.value("title").toString(), u"User");
        QVERIFY(sheet.value("archived").toBool());
        QCOMPARE(sheet.value("deleteText").toString(), u"Delete chat with User? This cannot be undone.");
    }

    // Taps: a group with topics opens its topics page, others the chat room; the entries
    // open what the service names; the archive page comes from the list.
    void navigation()
    {
        Fixture f;
        ConversationEntity group = conversation(QStringLiteral("g 1"), QStringLiteral("GROUP"));
        group.name = QStringLiteral("Team");
        group.topicsEnabled = true;
        ConversationEntity direct = named(QStringLiteral("d/1"), QStringLiteral("Dee"), 1);
        ConversationEntity archived = named(QStringLiteral("ar"), QStringLiteral("Arc"), 1);
        archived.archivedAt = at(1);
        f.port.setConversations({group, direct, archived});
        ConversationsViewModel vm(f.env());
        vm.openConversation(QStringLiteral("g 1"));
        vm.openConversation(QStringLiteral("d/1"));
        // Only the group with topics opened a page. The direct conversation went to a location
        // instead, with its slash encoded.
        QCOMPARE(f.pages.size(), 1);
        QCOMPARE(f.pages.at(0).first, u"TopicsListScreen");
        QCOMPARE(f.pages.at(0).second.value("conversationId").toString(), u"g 1");
        QCOMPARE(f.pages.at(0).second.value("conversationName").toString(), u"Team");
        QCOMPARE(f.pushed, QStringList{u"/dashboard/messenger/d%2F1"_qs});
        vm.openArchive();
        QCOMPARE(f.pages.last().first, u"ArchivedChatsScreen");
        QVERIFY(vm.showsArchiveEntry());
        QCOMPARE(vm.archivedCount(), 1);

        // Both entries are answered within the call itself, so the checks that follow need no
        // waiting.
        f.replies.immediate = [](const QString &call) -> std::optional<Json> {
            if (call == u"POST /messenger/ai-analyst")
                return Json{{"conversationId", "an-1"}};
            if (call == u"POST /informer-bot")
                return Json{{"other", "x"}};
            return std::nullopt;
        };
        vm.openAnalyst();
        vm.openInformer();
        QCOMPARE(f.pushed.last(), u"/dashboard/messenger/an-1");
        // Two in all: the chat room and the analyst. The informer's answer names no conversation,
        // so there is nowhere to go and nothing is pushed.
        QCOMPARE(f.pushed.size(), 2);
    }

    // The archived page: archived conversations of any type in the state's order; its toggle
    // is the list's.
    void archivedPage()
    {
        Fixture f;
        ConversationEntity saved = conversation(QStringLiteral("s"), QStringLiteral("SAVED"));
        saved.archivedAt = at(1);
        ConversationEntity d = named(QStringLiteral("d"), QStringLiteral("Dee"), 9);
        d.archivedAt = at(2);
        // "s" comes before "d" although "d" has the later message and the later archive time, so
        // the page keeps the state's order and does not sort like the list. "x" is not archived
        // and is left out.
        f.port.setConversations({saved, named(QStringLiteral("x"), QStringLiteral("X"), 1), d});
        QStringList toggled;
        // The page does not send anything itself: it calls the toggle it was given, so there is
        // one place that decides what archiving does.
        ArchivedChatsViewModel page(f.env(), [&](const QString &id) { toggled << id; });
        QCOMPARE(rowIds(*page.rows()), (QStringList{"s", "d"}));
        QCOMPARE(page.title(), u"Archive (2)");
        page.unarchive(QStringLiteral("d"));
        QCOMPARE(toggled, QStringList{u"d"_qs});
        // The recorded toggle changed no state, so the rows follow only now, when the port
        // publishes an empty list.
        f.port.setConversations({});
        QCOMPARE(page.rows()->rowCount(), 0);
    }

    // Through a sequence of states the rows follow as moves, inserts, removes and changes,
    // never a reset; an unchanged list and filter recompute nothing.
    void rowsFollowTheState()
    {
        Fixture f;
        ConversationsViewModel vm(f.env());
        ConversationRowsModel *rows = vm.rows();
        // Watches each model signal and fails the test when rows and announcements disagree, for
        // instance an insert that is announced with the wrong range. It and the spies must exist
        // before the first state arrives.
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
        QSignalSpy layouts(rows, &QAbstractItemModel::layoutChanged);
        QCOMPARE(vm.body(), ConversationsViewModel::Loading); // no load has ended yet

        QList<ConversationEntity> list{named("a", "Ann", 1), named("b", "Ben", 2), named("c", "Cid", 3)};
        f.port.setConversations(list);
        QCOMPARE(rowIds(*rows), (QStringList{"c", "b", "a"}));
        QCOMPARE(vm.body(), ConversationsViewModel::List);

        // "a" gets a new message: it moves to the top.
        list[0].lastMessageAt = at(10);
        list[0].lastMessageContent = QStringLiteral("new");
        // Ann's message at minute 10 is now newer than those at 3 and 2, so her row moves from
        // last to first.
        f.port.setConversations(list);
        QCOMPARE(rowIds(*rows), (QStringList{"a", "c", "b"}));
        QCOMPARE(rows->data(rows->index(0), ConversationRowsModel::SubtitleRole).toString(), u"new");

        // Pinning "b"; archiving "c"; a new one arrives.
        list[1].chatPinnedAt = at(11);
        list[2].archivedAt = at(11);
        list << named("d", "Dan", 5);
        f.port.setConversations(list);
        QCOMPARE(rowIds(*rows), (QStringList{"b", "a", "d"}));
        QVERIFY(rows->data(rows->index(0), ConversationRowsModel::PinnedRole).toBool());

        // The chip and the name filter.
        vm.selectFilter(ConversationsViewModel::Groups);
        QCOMPARE(rows->rowCount(), 0);
        // A filter that matches nothing still leaves the list body in place; the empty view is for
        // having no conversation to list at all.
        QCOMPARE(vm.body(), ConversationsViewModel::List);
        vm.selectFilter(ConversationsViewModel::All);
        vm.editQuery(QStringLiteral("an"));
        // "an" matches Ann and Dan regardless of case. Ben does not match, and Cid is archived.
        QCOMPARE(rowIds(*rows), (QStringList{"a", "d"}));
        vm.clearQuery();

        // Same list, other fields: nothing recomputed, nothing signalled.
        QSignalSpy changes(rows, &QAbstractItemModel::dataChanged);
        QSignalSpy moves(rows, &QAbstractItemModel::rowsMoved);
        // Copies the current state and alters one field that the rows do not depend on. The
        // conversations are the same, so the model must stay silent.
        MessengerState s = f.port.current;
        s.isLoading = true;
        f.port.publish(s);
        QVERIFY(changes.isEmpty() && moves.isEmpty());

        // A language switch rebuilds the texts in place.
        list[3].otherUserName.reset();
        f.port.setConversations(list);
        // The rows are "b", "a", "d", so index 2 is the conversation that has just lost its name.
        QCOMPARE(rows->data(rows->index(2), ConversationRowsModel::TitleRole).toString(), u"User");
        f.languages.setLocaleName(QStringLiteral("ru"));
        // The expected text is read from the translations and not written out, so rewording it
        // does not break the test. The check that it differs from "User" makes sure that a switch
        // can be seen at all.
        const QString russian = lookupAppLocalizations(u"ru")->messengerUserDefault();
        QVERIFY(russian != u"User");
        QCOMPARE(rows->data(rows->index(2), ConversationRowsModel::TitleRole).toString(), russian);
        // Covers the whole sequence. A reset or a layout change would make a view drop its
        // delegates or lose track of them where it could have moved single rows.
        QCOMPARE(resets.size(), 0);
        QCOMPARE(layouts.size(), 0);
    }

    // Loading with nothing shown, the empty view with nothing listable (contact requests
    // alone do not make a list).
    void bodyStates()
    {
        Fixture f;
        MessengerState s;
        s.isLoading = true;
        s.contactRequests = {Json{{"id", "r1"}}};
        f.port.publish(s);
        ConversationsViewModel vm(f.env());
        QCOMPARE(vm.body(), ConversationsViewModel::Loading);
        // Not loading and nothing known yet (the start before the first load): never empty.
        s.isLoading = false;
        f.port.publish(s);
        QCOMPARE(vm.body(), ConversationsViewModel::Loading);
        // This flag is what tells "nothing there" from "not known yet"; without it the empty view
        // would flash up before the first load.
        s.conversationsLoaded = true;
        f.port.publish(s);
        QCOMPARE(vm.body(), ConversationsViewModel::Empty);
        QVERIFY(!vm.showsEntries());
        // The request is counted even though the entries are hidden, since the count does not
        // depend on the list's body.
        QCOMPARE(vm.contactRequestCount(), 1);
        f.port.setConversations({named("a", "Ann", 1)});
        QVERIFY(vm.showsEntries());
        QCOMPARE(vm.contactRequests().size(), 1);
        vm.selectFilter(ConversationsViewModel::Unread);
        // Contact requests are not unread messages, so this chip leaves them out.
        QVERIFY(vm.contactRequests().isEmpty());
    }

    // The "Unread" chip's badge: the total over every conversation not archived, hidden on
    // its own chip.
    void unreadBadge()
    {
        Fixture f;
        ConversationEntity saved = conversation(QStringLiteral("s"), QStringLiteral("SAVED"));
        saved.unreadCount = 2;
        ConversationEntity archived = named("ar", "Arc", 1);
        archived.unreadCount = 7;
        archived.archivedAt = at(1);
        ConversationEntity d = named("d", "Dee", 1);
        d.unreadCount = 1;
        f.port.setConversations({saved, archived, d});
        ConversationsViewModel vm(f.env());
        // 2 from the saved conversation and 1 from "d" make 3; the archived one's 7 are not added.
        // The saved conversation counts although it is not a row of the list.
        QCOMPARE(vm.unreadTotal(), 3);
        QVERIFY(vm.showsUnreadBadge());
        // On its own chip the badge would repeat what the filtered list already shows, so it goes
        // away there and returns on another chip.
        vm.selectFilter(ConversationsViewModel::Unread);
        QVERIFY(!vm.showsUnreadBadge());
        vm.selectFilter(ConversationsViewModel::Personal);
        QVERIFY(vm.showsUnreadBadge());
    }
};

// The saved-messages tile: cached id, first open, double taps, a bad answer.
class TstSavedPinnedTile : public QObject
{
    Q_OBJECT

    struct Env
    {
        Fixture f;
        std::optional<QString> cached;
        QStringList written;
        int fetches = 0;
        // Kept apart from the Fixture's own replies, so the numbering of the saved-messages
        // requests starts at 0 whatever else is asked.
        Replies answers;

        // Adds the three saved-messages callbacks to the Fixture's environment. They hold `this`,
        // so the Env must outlive the controller built from it.
        ConversationsEnvironment make()
        {
            ConversationsEnvironment e = f.env();
            e.readSavedId = [this] { return cached; };
            // Stores the id as a real cache would, so a later readSavedId returns what was
            // written.
            e.writeSavedId = [this](const QString &id) {
                written << id;
                cached = id;
            };
            e.getOrCreateSaved = [this]() -> QCoro::Task<QString> {
                ++fetches;
                // The coroutine gets the replies as a parameter and captures nothing: the lambda
                // object is gone once the call returns, so a capture would be read from freed
                // memory after the wait. The fetch is counted outside it, at the moment of the
                // call.
                return [](Replies &r) -> QCoro::Task<QString> {
                    const Json answer = co_await r.request(QStringLiteral("POST /messenger/saved"));
                    const std::optional<QString> id = stringAt(answer, "conversationId");
                    // An answer without the id ends in an exception, which the controller has to
                    // turn into its failed signal.
                    if (!id)
                        throw std::runtime_error("SAVED conversation: missing conversationId in response");
                    co_return *id;
                }(answers);
            };
            return e;
        }
    };

private slots:
    // With nothing cached, the tile cannot navigate until the service names the conversation.
    // opening() covers this time and makes the second tap do nothing, so there is one fetch, one
    // write and one navigation.
    void firstOpenAsksAndCaches()
    {
        Env e;
        SavedPinnedTileController tile(e.make());
        tile.open();
        tile.open(); // a second quick tap changes nothing
        QVERIFY(tile.opening());
        QCOMPARE(e.fetches, 1);
        e.answers.answer(0, Json{{"conversationId", "saved-1"}});
        QTRY_VERIFY(!tile.opening());
        QCOMPARE(e.written, QStringList{u"saved-1"_qs});
        QCOMPARE(e.f.went, QStringList{u"/dashboard/messenger/saved-1"_qs});
    }

    // The cached id is used at once and without the opening state, while a fetch runs behind it.
    // Its different answer is written for the next time, but the user is not moved again: only the
    // first navigation is recorded.
    void cachedOpensAtOnceAndRefreshes()
    {
        Env e;
        e.cached = QStringLiteral("saved-old");
        SavedPinnedTileController tile(e.make());
        tile.open();
        QCOMPARE(e.f.went, QStringList{u"/dashboard/messenger/saved-old"_qs});
        QVERIFY(!tile.opening());
        QCOMPARE(e.fetches, 1);
        e.answers.answer(0, Json{{"conversationId", "saved-new"}});
        QTRY_COMPARE(e.written, QStringList{u"saved-new"_qs});
        QCOMPARE(e.f.went.size(), 1);
    }

    // The answer carries "id" where "conversationId" is needed. It has to count as a failure: one
    // message is shown, nothing is cached, no page is opened and the tile can be tapped again.
    void answerWithoutIdShowsError()
    {
        Env e;
        SavedPinnedTileController tile(e.make());
        QSignalSpy failed(&tile, &SavedPinnedTileController::failed);
        tile.open();
        e.answers.answer(0, Json{{"id", "x"}});
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), u"Couldn't open Saved Messages");
        QVERIFY(e.written.isEmpty() && e.f.went.isEmpty() && !tile.opening());
    }
};

// Moving the legacy local pins and archives to the service.
class TstLocalPrefsMigration : public QObject
{
    Q_OBJECT

private slots:
    // Runs the migration over one prepared box per case and compares the events sent, whether the
    // box survives and what is logged. A box that was handled, even an empty one, is deleted; one
    // that cannot be read stays for a later attempt.
    void migration()
    {
        struct Case
        {
            const char *name;
            std::optional<Json> box; // none: no box at all
            QStringList events;
            bool boxKept;
            // Compared as the beginning of the line, so the reason that follows "deferred: " is
            // left open. An empty text means that nothing may be logged.
            QString log;
        };
        // In the full case the archive goes out first and "p2", which is in both lists, gets one
        // event for each. In the last case "p1" is valid but stands next to a number, and still no
        // event is sent: the lists are checked completely before the first event, so no half of a
        // box is migrated.
        const std::vector<Case> cases{
            {"no box", std::nullopt, {}, false, {}},
            {"empty box", Json::object(), {}, false, {}},
            {"empty lists", Json{{"pinned", Json::array()}, {"archived", Json::array()}}, {}, false, {}},
            {"two pins one archive",
             Json{{"pinned", Json::array({"p1", "p2"})}, {"archived", Json::array({"p2"})}},
             {"archive p2 1", "pin p1 1", "pin p2 1"},
             false,
             "[conversations] migrated 2 pins / 1 archived to the server"},
            {"a number in pinned", Json{{"pinned", 5}}, {}, true,
             "[conversations] local prefs migration deferred: "},
            {"a number inside pinned", Json{{"pinned", Json::array({"p1", 2})}}, {}, true,
             "[conversations] local prefs migration deferred: "},
        };
        for (const Case &k : cases) {
            TempDataDir dir;
            BoxStore boxes(dir.path());
            if (k.box) {
                Box &box = boxes.box(LocalPrefsMigration::kBoxName);
                for (auto it = k.box->begin(); it != k.box->end(); ++it)
                    box.put(toQString(it.key()), it.value());
                // Closed after filling, so the migration opens the box itself instead of finding
                // it open.
                boxes.closeBox(LocalPrefsMigration::kBoxName);
            }
            FakeMessengerPort port;
            LogCapture logs;
            // The last argument tells the migration whether the list that started it is still
            // there; here it always is.
            LocalPrefsMigration::run(boxes, port, [] { return true; });
            QVERIFY2(port.eventTexts() == k.events, k.name);
            QVERIFY2(boxes.boxExists(LocalPrefsMigration::kBoxName) == k.boxKept, k.name);
            const QStringList lines = logs.startingWith(QStringLiteral("[conversations]"));
            if (k.log.isEmpty())
                QVERIFY2(lines.isEmpty(), k.name);
            else
                QVERIFY2(lines.size() == 1 && lines.at(0).startsWith(k.log), k.name);
        }
    }

    // A list that is gone before the events go out keeps the box.
    void leftBeforeSending()
    {
        TempDataDir dir;
        BoxStore boxes(dir.path());
        boxes.box(LocalPrefsMigration::kBoxName).put(QStringLiteral("archived"), Json::array({"a"}));
        FakeMessengerPort port;
        // The box holds a valid archive entry, so the callback's false is the only thing that
        // stops the events. Keeping the box lets the next opening try again.
        LocalPrefsMigration::run(boxes, port, [] { return false; });
        QVERIFY(port.events.isEmpty());
        QVERIFY(boxes.boxExists(LocalPrefsMigration::kBoxName));
    }
};

// The nickname gate: the check, the rule, the field's filter and the save's outcomes.
class TstUsernameGate : public QObject
{
    Q_OBJECT

private slots:
    // The cache matters only when the request fails: in "not an object" the service did answer, so
    // the sheet opens although a nickname is cached. A name made of spaces counts as none, and "
    // kim " is trimmed to "kim".
    void check_data()
    {
        QTest::addColumn<bool>("online");
        QTest::addColumn<Json>("profile");
        QTest::addColumn<Json>("cached");
        QTest::addColumn<bool>("sheet");
        QTest::newRow("nickname") << true << Json{{"username", " kim "}} << Json() << false;
        QTest::newRow("spaces only") << true << Json{{"username", "   "}} << Json() << true;
        QTest::newRow("no nickname") << true << Json{{"id", "u"}} << Json() << true;
        QTest::newRow("not an object") << true << Json::array() << Json{{"username", "kim"}} << true;
        QTest::newRow("offline, cached nickname") << false << Json() << Json{{"username", "kim"}} << false;
        QTest::newRow("offline, nothing cached") << false << Json() << Json() << true;
    }
    void check()
    {
        QFETCH(bool, online);
        QFETCH(Json, profile);
        QFETCH(Json, cached);
        QFETCH(bool, sheet);
        Fixture f;
        // A null value in the table stands for no cached profile at all.
        if (!cached.is_null())
            f.cachedProfile = cached;
        UsernameGate gate(f.env());
        gate.check();
        QTRY_COMPARE(f.replies.calls.size(), 1);
        if (online)
            f.replies.answer(0, profile);
        else
            f.replies.fail(0, 503);
        // The check ends in one of two ways, an open sheet or a known nickname. Waiting for either
        // keeps a wrong outcome from looking like a timeout; the next line then tells them apart.
        QTRY_VERIFY(gate.sheetOpen() || !gate.nickname().isEmpty());
        QCOMPARE(gate.sheetOpen(), sheet);
        if (!sheet)
            QCOMPARE(gate.nickname(), u"kim");
        // Only an object answer is cached.
        QCOMPARE(f.savedProfiles.size(), online && profile.is_object() ? 1 : 0);
    }

    // Tries the length rule at both edges: 2 and 31 characters are refused, 3 and 30 are sent. The
    // refused ones must show the rule's text without any request.
    void ruleAndFilter()
    {
        Fixture f;
        UsernameGate gate(f.env());
        struct Case
        {
            QString typed;
            bool sent;
        };
        int requests = 0;
        for (const Case &k : {Case{QString(2, u'a'), false}, Case{QString(3, u'a'), true},
                              Case{QString(30, u'b'), true}, Case{QString(31, u'c'), false},
                              Case{QStringLiteral("   "), false}}) {
            // The three spaces are filtered away as they are entered, so that case is refused as
            // an empty nickname.
            gate.edit(k.typed);
            gate.save();
            if (k.sent) {
                ++requests;
                QTRY_COMPARE(f.replies.calls.size(), requests);
                QCOMPARE(f.replies.calls.last(),
                         QStringLiteral("PATCH /profile/username {\"username\":\"%1\"}").arg(k.typed));
                // Each sent name is made to fail, which keeps the gate open for the next case. The
                // wait matters, because a save that is still running would swallow the next one.
                f.replies.fail(requests - 1, 500);
                QTRY_VERIFY(!gate.saving());
            } else {
                QCOMPARE(gate.errorText(), u"3–30 characters: letters, digits, _");
                QCOMPARE(f.replies.calls.size(), requests);
            }
        }
        // Refused characters are dropped one by one, typed or pasted.
        gate.edit(QStringLiteral("ab c-dé_9"));
        // The space, the hyphen and the é are dropped and the rest closes up, so "ab c-dé_9"
        // becomes "abcd_9". Letters with accents are not accepted as letters.
        QCOMPARE(gate.text(), u"abcd_9");
        QCOMPARE(UsernameGate::filtered(QStringLiteral("héllo wörld!\n")), u"hllowrld");
    }

    // Goes through the outcomes of a save on one gate. The calls are numbered through the whole
    // test: 0 is the check, 1 to 3 are the first gate's saves and 4 is the second gate's.
    void saveOutcomes()
    {
        Fixture f;
        f.cachedProfile = Json{{"id", "u"}, {"firstName", "Kim"}};
        UsernameGate gate(f.env());
        gate.check();
        QTRY_COMPARE(f.replies.calls.size(), 1);
        // The check fails and falls back to the cached profile, which has no username, so the
        // sheet opens.
        f.replies.fail(0, 503);
        QTRY_VERIFY(gate.sheetOpen());

        gate.edit(QStringLiteral("alice"));
        gate.save();
        QVERIFY(gate.saving());
        // Ignored while the first save is running; the count of 2 below is the check and one save.
        gate.save(); // one request at a time
        QTRY_COMPARE(f.replies.calls.size(), 2);
        // Status 409 means that the name is taken and gets its own text, while another failure,
        // such as the 500 further down, shows the general one. Both leave the sheet open for
        // another try.
        f.replies.fail(1, 409);
        QTRY_VERIFY(!gate.saving());
        QCOMPARE(gate.errorText(), u"Nickname already taken");
        QVERIFY(gate.sheetOpen());
        gate.edit(QStringLiteral("alice2"));
        // Editing clears the error at once, so the old message does not stand beside a name that
        // was not tried yet.
        QCOMPARE(gate.errorText(), QString());

        gate.save();
        QTRY_COMPARE(f.replies.calls.size(), 3);
        f.replies.fail(2, 500);
        QTRY_COMPARE(gate.errorText(), u"Save error");

        // Saved on the service while the cache cannot be written: the save still counts.
        f.cacheBroken = true;
        gate.edit(QStringLiteral("alice3"));
        gate.save();
        QTRY_COMPARE(f.replies.calls.size(), 4);
        f.replies.answer(3, Json{{"username", "alice3"}});
        QTRY_VERIFY(!gate.sheetOpen());
        QCOMPARE(gate.errorText(), QString());
        QCOMPARE(gate.nickname(), u"alice3");

        f.cacheBroken = false;
        // A new gate that saves without a check before it. The cached profile is still the one
        // from the start, as the broken cache refused the previous save.
        UsernameGate second(f.env());
        second.edit(QStringLiteral("kim_9"));
        second.save();
        QTRY_COMPARE(f.replies.calls.size(), 5);
        f.replies.answer(4, Json::object());
        QTRY_VERIFY(!second.saving());
        // The service's answer was an empty object, so the name comes from what was typed. It is
        // merged into the cached profile; replacing the profile would lose the id and the first
        // name.
        QVERIFY(f.savedProfiles.last() ==
                (Json{{"id", "u"}, {"firstName", "Kim"}, {"username", "kim_9"}}));
    }
};

ORVEL_TEST(TstConversationsViewModel)
ORVEL_TEST(TstSavedPinnedTile)
ORVEL_TEST(TstLocalPrefsMigration)
ORVEL_TEST(TstUsernameGate)
#include "tst_conversations_view_model.moc"
