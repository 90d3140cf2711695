/*
 * Exercises user discovery in the messenger: the rules for repeating a contact request, and the
 * view models for new chats, channels, contact requests, user search, group creation and member
 * addition. The rules are called directly with a given time. The view models run against a fixture
 * whose fake port records the events they send and publishes states back to them, while a fake
 * clock drives their delays. A typical test calls a model method, compares the recorded events,
 * routes or posts, then publishes a changed state and checks what the model shows. Recorded lists
 * grow during a test, so an expectation covers everything since the last clear.
 */
#include "features/messenger/presentation/conversations/contact_request_rules.h"
#include "features/messenger/presentation/conversations/conversations_view_model.h"
#include "features/messenger/presentation/conversations/discovery_view_models.h"
#include "l10n/localization.h"
#include "support/fake_clock.h"
#include "support/test_registry.h"
#include "unit/conversations/conversations_test_support.h"

#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorotask.h>

using namespace orvel;
using namespace orvel::test;
using namespace Qt::StringLiterals;

namespace {

// The events as short texts, in the order sent.
QStringList eventTexts(const QList<MessengerEvent> &events)
{
    // An event with no branch of its own becomes "other" instead of being skipped, so an
    // unexpected event still breaks a list comparison.
    QStringList out;
    for (const MessengerEvent &e : events) {
        if (const auto *s = std::get_if<SearchUsers>(&e))
            out << u"search '"_s + s->query + u'\'';
        else if (const auto *r = std::get_if<SendContactRequest>(&e))
            out << u"request "_s + r->receiverId;
        else if (const auto *a = std::get_if<AcceptContactRequest>(&e))
            out << u"accept "_s + a->requestId;
        else if (const auto *j = std::get_if<RejectContactRequest>(&e))
            out << u"reject "_s + j->requestId;
        else if (const auto *g = std::get_if<CreateGroup>(&e))
            out << u"group '"_s + g->name + u"' "_s + g->participantIds.join(u',');
        else if (const auto *m = std::get_if<AddGroupMembers>(&e))
            out << u"add "_s + m->conversationId + u' ' + m->userIds.join(u',');
        else if (std::holds_alternative<ClearNewConversation>(e))
            out << u"clear"_s;
        else if (std::holds_alternative<LoadContactRequests>(e))
            out << u"load incoming"_s;
        else if (std::holds_alternative<LoadSentContactRequests>(e))
            out << u"load sent"_s;
        else if (std::holds_alternative<LoadConversations>(e))
            out << u"load"_s;
        else
            out << u"other"_s;
    }
    return out;
}

UserSearchEntity person(const QString &id, std::optional<QString> first = {},
                        std::optional<QString> last = {}, std::optional<QString> username = {},
                        const QString &email = {})
{
    UserSearchEntity p;
    p.id = id;
    p.firstName = std::move(first);
    p.lastName = std::move(last);
    p.username = std::move(username);
    p.email = email.isEmpty() ? id + u"@mail.example"_s : email;
    return p;
}

// Declare the fixture before the models under test: env() hands them pointers to its members and
// callbacks that capture its address. It must outlive them and stay where it is in memory.
struct DiscoveryFixture
{
    FakeMessengerPort port;
    FakeClock clock{QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC)};
    Localization languages;
    QStringList pushed;
    QStringList replaced;
    int pops = 0;
    QStringList posts;
    bool postFails = false;

    // Fixes the language, because the tests compare literal English texts such as "Request sent".
    DiscoveryFixture() { languages.setLocaleName(u"en"_s); }

    ConversationsEnvironment env()
    {
        ConversationsEnvironment e;
        e.port = &port;
        e.clock = &clock;
        e.localization = &languages;
        e.apiBase = [] { return u"https://api.example"_s; };
        e.push = [this](const QString &l) { pushed << l; };
        e.replace = [this](const QString &l) { replaced << l; };
        e.pop = [this] { ++pops; };
        // A QCoro task starts running when it is called and this body never suspends, so the post
        // is recorded and its outcome ready by the time the call returns. That lets the tests
        // check results without an event loop. Recording comes before the failure check, so
        // refused posts are listed too.
        e.postJson = [this](QString path, Json body) -> QCoro::Task<Json> {
            posts << path + u' ' + dumpJson(body);
            // The exception is kept in the task and rethrown in whoever awaits it, which imitates
            // a refused request.
            if (postFails)
                throw std::runtime_error("refused");
            co_return Json::object();
        };
        return e;
    }
    QStringList events() const { return eventTexts(port.events); }
    void setHits(QList<UserSearchEntity> hits)
    {
        // Starts from the current state, so loading flags, errors and requests set earlier in the
        // test survive the new hits.
        MessengerState next = port.current;
        next.searchResults = std::move(hits);
        port.publish(std::move(next));
    }
    void update(const std::function<void(MessengerState &)> &change)
    {
        // Edits a copy and publishes it once, so several fields changed in one callback reach the
        // models as a single state change.
        MessengerState next = port.current;
        change(next);
        port.publish(std::move(next));
    }
};

Json sentRecord(const QString &receiverId, const QString &status,
                std::optional<QString> createdAt, std::optional<QString> updatedAt = {})
{
    // A date that is not given leaves its key out altogether, which keeps "missing" apart from
    // "present but unparsable" in the cooldown rows.
    Json r = {{"receiverId", toStd(receiverId)}, {"status", toStd(status)}};
    if (createdAt)
        r["createdAt"] = toStd(*createdAt);
    if (updatedAt)
        r["updatedAt"] = toStd(*updatedAt);
    return r;
}

QStringList ids(const QVariantList &rows, const char *key = "id")
{
    // A row without the key adds an empty string rather than nothing, so the result has one entry
    // per row and positions still match.
    QStringList out;
    for (const QVariant &row : rows)
        out << row.toMap().value(QString::fromLatin1(key)).toString();
    return out;
}

} // namespace

// The pure rules of contact requests: blocking, cooldown text, status, names.
class TstContactRequestRules : public QObject
{
    Q_OBJECT
private slots:
    // The expected wait is three hours minus the age of the record, in whole minutes, with the
    // hours shown only when at least one is left.
    void cooldown_data()
    {
        QTest::addColumn<QList<Json>>("sent");
        QTest::addColumn<bool>("maySend");
        QTest::addColumn<QString>("text");
        const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
        // Ages are taken from the same noon that cooldown() uses; changing one of the two times
        // alone would shift every expected wait.
        const auto ago = [&](qint64 secs) { return now.addSecs(-secs).toString(Qt::ISODate); };
        // 3 h minus 2 h 58 min leaves 2 minutes, so the text has no hour part.
        QTest::newRow("2h58 ago") << QList<Json>{sentRecord(u"u1"_s, u"PENDING"_s, ago(2 * 3600 + 58 * 60))}
                                  << false << u"Следующий запрос через 2мин"_s;
        QTest::newRow("1h ago") << QList<Json>{sentRecord(u"u1"_s, u"PENDING"_s, ago(3600))}
                                << false << u"Следующий запрос через 2ч 0мин"_s;
        // Thirty seconds are left, which is zero whole minutes: the text is empty although sending
        // is still blocked. An empty text therefore does not mean that a request may be sent.
        QTest::newRow("2h59m30s ago")
            << QList<Json>{sentRecord(u"u1"_s, u"PENDING"_s, ago(2 * 3600 + 59 * 60 + 30))}
            << false << QString();
        // The limit is inclusive: at exactly three hours the request may be repeated.
        QTest::newRow("3h ago") << QList<Json>{sentRecord(u"u1"_s, u"PENDING"_s, ago(3 * 3600))}
                                << true << QString();
        // The helper always writes a status, here an empty one, so the key is erased to get a
        // record that really lacks it. Such a record blocks like a pending one.
        Json noStatus = sentRecord(u"u1"_s, {}, ago(60));
        noStatus.erase("status");
        QTest::newRow("no status is pending") << QList<Json>{noStatus} << false
                                              << u"Следующий запрос через 2ч 59мин"_s;
        // Without a usable date no end of the wait can be worked out, so the pending record does
        // not block.
        QTest::newRow("no dates") << QList<Json>{sentRecord(u"u1"_s, u"PENDING"_s, {})} << true
                                  << QString();
        QTest::newRow("unparsable created, no updated")
            << QList<Json>{sentRecord(u"u1"_s, u"PENDING"_s, u"yesterday"_s)} << true << QString();
        // The creation date cannot be parsed, so the update date takes over: two hours of the
        // three have passed and 1 h 0 min remains.
        QTest::newRow("unparsable created, updated used")
            << QList<Json>{sentRecord(u"u1"_s, u"PENDING"_s, u"yesterday"_s, ago(2 * 3600))}
            << false << u"Следующий запрос через 1ч 0мин"_s;
        QTest::newRow("missing created, updated used")
            << QList<Json>{sentRecord(u"u1"_s, u"PENDING"_s, {}, ago(2 * 3600 + 30 * 60))} << false
            << u"Следующий запрос через 30мин"_s;
        QTest::newRow("accepted") << QList<Json>{sentRecord(u"u1"_s, u"ACCEPTED"_s, ago(60))} << true
                                  << QString();
        // The search for a pending record has to go past the rejected one for the same person. The
        // 2 minutes come from the second record; the first is only a minute old.
        QTest::newRow("rejected, then pending counts")
            << QList<Json>{sentRecord(u"u1"_s, u"REJECTED"_s, ago(60)),
                           sentRecord(u"u1"_s, u"PENDING"_s, ago(2 * 3600 + 58 * 60))}
            << false << u"Следующий запрос через 2мин"_s;
        // Records of other receivers are ignored, so a fresh pending request to u2 does not hold
        // back one to u1.
        QTest::newRow("someone else") << QList<Json>{sentRecord(u"u2"_s, u"PENDING"_s, ago(60))}
                                      << true << QString();
    }
    void cooldown()
    {
        QFETCH(QList<Json>, sent);
        QFETCH(bool, maySend);
        QFETCH(QString, text);
        const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
        // Rows with no pending record for u1 give an empty optional here. The calls below must
        // accept it, allowing the request and returning an empty text.
        const std::optional<Json> pending = ContactRequestRules::pendingRequest(sent, u"u1"_s);
        QCOMPARE(ContactRequestRules::maySend(pending, now), maySend);
        QCOMPARE(ContactRequestRules::cooldownText(ContactRequestRules::resendAt(pending), now), text);
    }

    void statusAndNames()
    {
        const std::unique_ptr<AppLocalizations> en = lookupAppLocalizations(u"en");
        using T = ContactRequestRules::Tone;
        // A status outside the known three is shown as it came, in the secondary tone, so a new
        // value from the service stays visible.
        const QList<std::tuple<QString, QString, T>> statuses{
            {u"PENDING"_s, u"Awaiting response"_s, T::Secondary},
            {u"ACCEPTED"_s, u"Accepted"_s, T::Accepted},
            {u"REJECTED"_s, u"Rejected"_s, T::Rejected},
            {u"EXPIRED"_s, u"EXPIRED"_s, T::Secondary},
        };
        for (const auto &[status, text, tone] : statuses) {
            QCOMPARE(ContactRequestRules::statusText(status, *en), text);
            QCOMPARE(ContactRequestRules::statusTone(status), tone);
        }
        // The name falls back in steps: first and last name, then the username with "@", then the
        // email. A single name part gets no stray space, and empty strings count as missing.
        QCOMPARE(ContactRequestRules::displayName(person(u"a"_s, u"Ann"_s, u"Lee"_s, u"ann"_s)), u"Ann Lee"_s);
        QCOMPARE(ContactRequestRules::displayName(person(u"a"_s, {}, u"Lee"_s)), u"Lee"_s);
        QCOMPARE(ContactRequestRules::displayName(person(u"a"_s, u""_s, u""_s, u"ann"_s)), u"@ann"_s);
        QCOMPARE(ContactRequestRules::displayName(person(u"a"_s, {}, {}, {}, u"a@x.example"_s)),
                 u"a@x.example"_s);
    }
};

// The new-chat sheet, the contact requests, the user search, the group creation and the
// member addition on a fake clock and a fake state holder.
class TstDiscoveryViewModels : public QObject
{
    Q_OBJECT
private slots:
    void newChatSheet()
    {
        DiscoveryFixture f;
        ConversationEntity archived = conversation(u"d1"_s);
        archived.otherUserName = u"Ann"_s;
        archived.archivedAt = at(0);
        ConversationEntity unnamed = conversation(u"d2"_s);
        // Only direct conversations become contacts: the group and the channel are dropped, while
        // the archived direct one stays and the order is kept.
        f.port.setConversations({conversation(u"g1"_s, u"GROUP"_s), archived, unnamed,
                                 conversation(u"c1"_s, u"CHANNEL"_s)});
        NewChatSheetModel sheet(f.env());
        QCOMPARE(ids(sheet.contacts()), (QStringList{u"d1"_s, u"d2"_s}));
        // A contact without a name is listed as "User", but its letter is "?" and not the "U" of
        // that substitute.
        QCOMPARE(sheet.contacts().at(1).toMap().value(u"name"_s).toString(), u"User"_s);
        QCOMPARE(sheet.contacts().at(1).toMap().value(u"letter"_s).toString(), u"?"_s);
        // The sheet opens at 0.6 when there are contacts and at 0.3 when there are none.
        QCOMPARE(sheet.initialHeight(), 0.6);
        // Taken once: later changes do not reach an open sheet.
        f.port.setConversations({});
        QCOMPARE(sheet.contacts().size(), 2);
        NewChatSheetModel empty(f.env());
        QVERIFY(!empty.hasContacts());
        QCOMPARE(empty.initialHeight(), 0.3);

        sheet.openContact(u"d1"_s);
        // As a path segment, two dots would mean the parent level, so this id must not become a
        // route. The list below holds only the other two calls.
        sheet.openContact(u".."_s);
        sheet.openUserSearch();
        QCOMPARE(f.pushed, (QStringList{u"/dashboard/messenger/d1"_s, u"/dashboard/messenger/search"_s}));
    }

    void newChannel()
    {
        DiscoveryFixture f;
        NewChannelCreator creator(f.env());
        QSignalSpy failed(&creator, &NewChannelCreator::failed);
        // A name of blanks only is refused before anything is posted, and the result is false.
        QVERIFY(!creator.create(u"   "_s, u"text"_s));
        QVERIFY(f.posts.isEmpty());
        // Name and description are both trimmed. A blank description is still sent, as an empty
        // string, and a successful creation is followed by a reload of the conversations.
        QVERIFY(creator.create(u"  News "_s, u"   "_s));
        QCOMPARE(f.posts, (QStringList{u"/messenger/channels {\"name\":\"News\",\"description\":\"\"}"_s}));
        QCOMPARE(f.events(), (QStringList{u"load"_s}));
        f.postFails = true;
        // The result is true even though the post fails: it only says that the creation was
        // started. The failure arrives through the signal, and the list is not reloaded, so the
        // single "load" is still the one from "News".
        QVERIFY(creator.create(u"Other"_s, u"About"_s));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), u"Failed to create channel"_s);
        QCOMPARE(f.events(), (QStringList{u"load"_s}));
    }

    void contactSearch()
    {
        DiscoveryFixture f;
        ContactRequestsViewModel vm(f.env(), 0);
        vm.start();
        QCOMPARE(f.events(), (QStringList{u"load incoming"_s, u"load sent"_s}));
        f.port.events.clear();

        // Blank text sends no search and does not raise the busy flag.
        vm.setSearchText(u"   "_s);
        vm.search();
        QVERIFY(f.events().isEmpty());
        QVERIFY(!vm.searching());

        // The leading "@" is removed before the search, so a lone "@" searches for an empty text
        // and shows the help, while "@a" searches for "a".
        vm.setSearchText(u"@"_s);
        vm.search();
        QCOMPARE(vm.searchBody(), ContactRequestsViewModel::Help);
        vm.setSearchText(u"@a"_s);
        vm.search();
        QCOMPARE(f.events(), (QStringList{u"search ''"_s, u"search 'a'"_s}));
        QCOMPARE(vm.searchBody(), ContactRequestsViewModel::NoUsers);

        // The busy flag clears 500 ms after the last search.
        QVERIFY(vm.searching());
        // Checks both sides of the limit: still busy at 499 ms, free at 500 ms.
        f.clock.advance(499);
        QVERIFY(vm.searching());
        f.clock.advance(1);
        QVERIFY(!vm.searching());

        // That delay does nothing once the page is gone.
        auto closed = std::make_unique<ContactRequestsViewModel>(f.env(), 0);
        closed->setSearchText(u"ann"_s);
        closed->search();
        // The model is destroyed while its 500 ms delay is still pending, and the 600 ms advance
        // passes the moment it would fire.
        closed.reset();
        f.clock.advance(600);

        // A hit with a pending request in its cooldown.
        f.clock.setNow(QDateTime(QDate(2026, 3, 1), QTime(13, 0), Qt::UTC));
        MessengerState s = f.port.current;
        s.searchResults = {person(u"u1"_s, {}, {}, u"ann"_s, u"ann@x.example"_s), person(u"u2"_s)};
        s.sentContactRequests = {sentRecord(u"u2"_s, u"PENDING"_s,
                                            f.clock.nowUtc().addSecs(-600).toString(Qt::ISODate))};
        f.port.publish(s);
        const QVariantList hits = vm.hits();
        QCOMPARE(hits.at(0).toMap().value(u"subtitle"_s).toString(), u"@ann\nann@x.example"_s);
        QCOMPARE(hits.at(0).toMap().value(u"maySend"_s).toBool(), true);
        // For u2 the cooldown text takes the place of the username and email lines, and the kind
        // tells the view which of the two it has.
        QCOMPARE(hits.at(1).toMap().value(u"subtitleKind"_s).toInt(), int(ContactRequestsViewModel::Cooldown));
        // Ten minutes of the three hours have passed, leaving 2 h 50 min. This sentence is Russian
        // even though the fixture's language is English.
        QCOMPARE(hits.at(1).toMap().value(u"subtitle"_s).toString(), u"Следующий запрос через 2ч 50мин"_s);
        QCOMPARE(hits.at(1).toMap().value(u"maySend"_s).toBool(), false);
    }

    void contactTabsAndRows()
    {
        DiscoveryFixture f;
        // The second constructor argument chooses the tab that is open at first.
        QCOMPARE(ContactRequestsViewModel(f.env(), 1).tab(), 1);
        QCOMPARE(ContactRequestsViewModel(f.env(), 0).tab(), 0);
        ContactRequestsViewModel vm(f.env(), 0);
        f.update([](MessengerState &s) {
            // The first record has no sender name, so its title comes from the username. The
            // second has no id to answer with; it is still listed, but marked as not answerable.
            s.contactRequests = {Json{{"id", "r1"}, {"senderId", "s1"}, {"senderUsername", "bob"}},
                                 Json{{"senderName", "No Id"}}};
            s.sentContactRequests = {Json{{"receiverId", "u9"}, {"receiverName", "Eve"}, {"status", "ODD"}}};
        });
        const QVariantList incoming = vm.incoming();
        QCOMPARE(incoming.at(0).toMap().value(u"title"_s).toString(), u"@bob"_s);
        QVERIFY(incoming.at(0).toMap().value(u"answerable"_s).toBool());
        QVERIFY(!incoming.at(1).toMap().value(u"answerable"_s).toBool());
        QCOMPARE(vm.sent().at(0).toMap().value(u"status"_s).toString(), u"ODD"_s);
        vm.accept(u"r1"_s);
        // An empty id sends nothing, so the accept stays the only recorded event.
        vm.reject(QString());
        // The id is percent-encoded: the blank becomes %20 and the slash %2F, so the slash cannot
        // split the route into another segment.
        vm.openProfile(u"s 1/x"_s);
        QCOMPARE(f.events(), (QStringList{u"accept r1"_s}));
        QCOMPARE(f.pushed, (QStringList{u"/dashboard/user/s%201%2Fx"_s}));
    }

    // An error held from before is not shown again when a request succeeds.
    void contactSnacks()
    {
        DiscoveryFixture f;
        // Set directly, before the model exists, so the model meets this error as something
        // already there and not as a change.
        f.port.current.error = u"old failure"_s;
        ContactRequestsViewModel vm(f.env(), 0);
        QSignalSpy snacks(&vm, &ContactRequestsViewModel::snack);
        // This state still carries the old error, yet only the success is announced. The list of
        // sent requests is loaded again so that it includes the new one.
        f.update([](MessengerState &s) { s.contactRequestSent = u"u1"_s; });
        QCOMPARE(snacks.size(), 1);
        QCOMPARE(snacks.at(0).at(0).toString(), u"Request sent"_s);
        QCOMPARE(f.events(), (QStringList{u"load sent"_s}));
        // Clearing the marker is silent: the next count rises only by the one snack for the error.
        f.update([](MessengerState &s) { s.contactRequestSent.reset(); });
        f.update([](MessengerState &s) { s.error = u"Request already sent"_s; });
        QCOMPARE(snacks.size(), 2);
        QCOMPARE(snacks.at(1).at(0).toString(), u"Request already sent"_s);
        // The second signal argument is true for an error message.
        QVERIFY(snacks.at(1).at(1).toBool());
        f.update([](MessengerState &s) { s.contactRequestSent = u"u2"_s; });
        QCOMPARE(snacks.size(), 3);
        QCOMPARE(snacks.at(2).at(0).toString(), u"Request sent"_s);
    }

    void userSearch()
    {
        DiscoveryFixture f;
        UserSearchViewModel vm(f.env());
        QSignalSpy snacks(&vm, &UserSearchViewModel::snack);
        // Typing is held back for 300 ms after the last edit. "a" is replaced after 100 ms, so
        // only "an" is searched, 400 ms after the first key.
        vm.edit(u"a"_s);
        f.clock.advance(100);
        vm.edit(u"an"_s);
        f.clock.advance(300);
        QCOMPARE(f.events(), (QStringList{u"search 'an'"_s}));
        // By the time "bob" is typed, 400 ms have passed since "b", but each edit restarted the
        // wait, so neither "b" nor "bo" is searched.
        vm.edit(u"b"_s);
        f.clock.advance(200);
        vm.edit(u"bo"_s);
        f.clock.advance(200);
        vm.edit(u"bob"_s);
        f.clock.advance(300);
        // Only the "@" is removed here; the trailing blank stays in the query.
        vm.edit(u"@al "_s);
        f.clock.advance(300);
        QCOMPARE(f.events(), (QStringList{u"search 'an'"_s, u"search 'bob'"_s, u"search 'al '"_s}));
        QCOMPARE(vm.body(), UserSearchViewModel::NoUsers);
        f.setHits({person(u"u1"_s, {}, {}, {}, u"zed@x.example"_s)});
        QCOMPARE(vm.hits().at(0).toMap().value(u"title"_s).toString(), u"zed@x.example"_s);
        QCOMPARE(vm.hits().at(0).toMap().value(u"letter"_s).toString(), u"Z"_s);
        // Loading takes precedence over hits already held: the spinner shows although u1 is still
        // in the results.
        f.update([](MessengerState &s) { s.isLoading = true; });
        QCOMPARE(vm.body(), UserSearchViewModel::Spinner);
        f.port.events.clear();

        // Already contacts (the service refused): the conversation opens, and nothing
        // claimed the request was sent.
        vm.sendRequest(u"u1"_s);
        QVERIFY(snacks.isEmpty());
        f.update([](MessengerState &s) {
            s.isLoading = false;
            s.newConversationId = u"conv 7"_s;
        });
        QCOMPARE(f.events(), (QStringList{u"request u1"_s, u"clear"_s}));
        // The route is replaced, not pushed, and the blank in the id is encoded as %20.
        QCOMPARE(f.replaced, (QStringList{u"/dashboard/messenger/conv%207"_s}));
        QVERIFY(snacks.isEmpty());
        // Refused for another reason: only the error is said.
        vm.sendRequest(u"u2"_s);
        f.update([](MessengerState &s) { s.error = u"boom"_s; });
        QCOMPARE(snacks.size(), 1);
        // This page puts "Error: " before the message, whereas the contact requests page shows the
        // message alone.
        QCOMPARE(snacks.last().at(0).toString(), u"Error: boom"_s);
        // Taken: said once the service has it.
        vm.sendRequest(u"u3"_s);
        QCOMPARE(snacks.size(), 1);
        f.update([](MessengerState &s) { s.contactRequestSent = u"u3"_s; });
        QCOMPARE(snacks.size(), 2);
        QCOMPARE(snacks.last().at(0).toString(), u"Request sent"_s);
    }

    // A person already in a direct conversation opens it at once: no dialog, no request.
    void userSearchOpensContact()
    {
        DiscoveryFixture f;
        // The direct conversation names its other user; the group only lists participants. This is
        // what separates u9, who is opened, from u5, who shares just the group.
        f.update([](MessengerState &s) {
            ConversationEntity direct;
            direct.id = u"dm-9"_s;
            direct.otherUserId = u"u9"_s;
            direct.participantIds = {u"me"_s, u"u9"_s};
            ConversationEntity group;
            group.id = u"grp-1"_s;
            group.type = u"GROUP"_s;
            group.participantIds = {u"me"_s, u"u5"_s};
            s.conversations = {direct, group};
        });
        UserSearchViewModel vm(f.env());
        f.port.events.clear();
        QVERIFY(vm.openIfContact(u"u9"_s));
        QCOMPARE(f.replaced, (QStringList{u"/dashboard/messenger/dm-9"_s}));
        QVERIFY(!vm.openIfContact(u"u5"_s)); // shares only a group: ask
        QVERIFY(!vm.openIfContact(u"u6"_s));
        QCOMPARE(f.replaced.size(), 1);
        QVERIFY(f.events().isEmpty());
    }

    void createGroup()
    {
        DiscoveryFixture f;
        CreateGroupViewModel vm(f.env());
        // One character is too short to search. The second one makes the query long enough, and no
        // clock advance is needed here.
        vm.edit(u"a"_s);
        QVERIFY(f.events().isEmpty());
        vm.edit(u"an"_s);
        QVERIFY(vm.showsNoResults());
        f.setHits({person(u"u1"_s, u"Ann"_s), person(u"u2"_s, {}, {}, u"bob"_s)});
        QVERIFY(vm.chips().isEmpty());
        vm.toggle(u"u2"_s);
        QCOMPARE(vm.nextLabel(), u"Next (1 selected)"_s);
        // Unlike the user search, this list shows the username without "@", and the username alone
        // supplies no letter, hence "?".
        QCOMPARE(vm.hits().at(1).toMap().value(u"title"_s).toString(), u"bob"_s);
        QCOMPARE(vm.hits().at(1).toMap().value(u"letter"_s).toString(), u"?"_s);
        vm.toggle(u"u1"_s);
        // Chips follow the order of selection, not of the hits: bob was picked first although Ann
        // is listed above him.
        QCOMPARE(ids(vm.chips(), "label"), (QStringList{u"bob"_s, u"Ann"_s}));
        // Another search lists bob again: deselecting him there removes his chip.
        vm.edit(u"bo"_s);
        f.setHits({person(u"u2"_s, {}, {}, u"bob"_s)});
        QVERIFY(vm.hits().at(0).toMap().value(u"selected"_s).toBool());
        vm.toggle(u"u2"_s);
        QCOMPARE(ids(vm.chips()), (QStringList{u"u1"_s}));
        // Selecting bob again puts him at the end, which is why the group is later created with
        // u1,u2.
        vm.toggle(u"u2"_s);
        QCOMPARE(vm.selectedIds(), (QStringList{u"u1"_s, u"u2"_s}));

        vm.goToNameStep();
        QVERIFY(vm.nameStep());
        vm.setGroupName(u"   "_s);
        QVERIFY(!vm.canCreate());
        f.port.events.clear();
        vm.create();
        QVERIFY(f.events().isEmpty());
        vm.setGroupName(u"  Team  "_s);
        vm.create();
        // The second press is ignored while the first creation is still awaited, so one group
        // event is recorded, with the name trimmed.
        vm.create();
        QCOMPARE(f.events(), (QStringList{u"group 'Team' u1,u2"_s}));
        // The creation runs and fails: the button works again.
        f.update([](MessengerState &s) { s.isLoading = true; });
        // Also ignored, because the creation is now running. Only the press after the idle state
        // sends the second event.
        vm.create();
        f.update([](MessengerState &s) {
            s.isLoading = false;
            s.error = u"failed"_s;
        });
        vm.create();
        QCOMPARE(f.events().size(), 2);
        // The new id ends the flow: the holder is told to clear it and the route is replaced by
        // the new conversation.
        f.update([](MessengerState &s) { s.newConversationId = u"g9"_s; });
        QCOMPARE(f.events().last(), u"clear"_s);
        QCOMPARE(f.replaced, (QStringList{u"/dashboard/messenger/g9"_s}));
    }

    // A creation the holder drops with the account's state (signed out while the list was
    // loading, so its own "busy" never showed) must not leave the button refusing for ever.
    void createGroupDroppedWithTheState()
    {
        DiscoveryFixture f;
        f.update([](MessengerState &s) {
            // The user id makes the later empty state differ in its account as well as in its
            // loading flag, as after a sign-out.
            s.currentUserId = u"me"_s;
            s.isLoading = true; // the conversation list is loading
        });
        CreateGroupViewModel vm(f.env());
        vm.edit(u"an"_s);
        f.setHits({person(u"u1"_s, u"Ann"_s)});
        vm.toggle(u"u1"_s);
        vm.goToNameStep();
        vm.setGroupName(u"Team"_s);
        f.port.events.clear();
        vm.create();
        QCOMPARE(f.events(), (QStringList{u"group 'Team' u1"_s}));
        f.port.publish(MessengerState{}); // reset: the creation is dropped, nothing reports it
        // The selection and the name live in the model and outlast the reset, so this press can
        // send the creation again.
        vm.create();
        QCOMPARE(f.events().size(), 2);

        // A full busy and idle round ends the wait of the second creation, so the next part starts
        // with nothing pending.
        f.update([](MessengerState &s) { s.isLoading = true; });
        f.update([](MessengerState &s) { s.isLoading = false; });

        // Busy already when pressed: the next idle state ends the wait too.
        f.update([](MessengerState &s) { s.isLoading = true; });
        // The first press sends the third event even though the holder is busy with something
        // else; the second press is refused because that creation is now awaited.
        vm.create();
        vm.create();
        QCOMPARE(f.events().size(), 3);
        f.update([](MessengerState &s) { s.isLoading = false; });
        vm.create();
        QCOMPARE(f.events().size(), 4);
    }

    void addMembers()
    {
        DiscoveryFixture f;
        AddGroupMembersViewModel vm(f.env(), u"g1"_s);
        f.setHits({person(u"m1"_s), person(u"u1"_s), person(u"u2"_s)});
        // No member list held: everyone is a candidate.
        QCOMPARE(ids(vm.candidates()), (QStringList{u"m1"_s, u"u1"_s, u"u2"_s}));
        // Once the member list of g1 arrives, m1 leaves the candidates without a new search.
        f.update([](MessengerState &s) {
            s.groupMembers.insert(u"g1"_s, {GroupMemberEntity{.userId = u"m1"_s}});
        });
        QCOMPARE(ids(vm.candidates()), (QStringList{u"u1"_s, u"u2"_s}));
        vm.toggle(u"u2"_s);
        vm.toggle(u"u1"_s);
        // One character sends no search, two do at once. The earlier picks stay selected although
        // the new hits no longer contain them.
        vm.edit(u"x"_s);
        vm.edit(u"xy"_s);
        f.setHits({person(u"u3"_s)});
        QCOMPARE(vm.selectedCount(), 2);
        // Selecting and deselecting u3 leaves no trace: the event carries u2,u1, in the order they
        // were picked.
        vm.toggle(u"u3"_s);
        vm.toggle(u"u3"_s);
        vm.add();
        QCOMPARE(f.events(), (QStringList{u"search 'xy'"_s, u"add g1 u2,u1"_s}));
        QCOMPARE(f.pops, 1);
        AddGroupMembersViewModel none(f.env(), u"g1"_s);
        // With nobody selected the page stays open: the count of pops is still the one from
        // before.
        none.add();
        QCOMPARE(f.pops, 1);
    }
};

// Classes with Q_OBJECT that are defined in a source file need their moc output included in that
// file, after the class definitions.
ORVEL_TEST(TstContactRequestRules)
ORVEL_TEST(TstDiscoveryViewModels)

#include "tst_discovery.moc"
