#include "core/services/secure_storage_service.h"
#include "core/utils/clock.h"
#include "features/user_profile/presentation/edit_alias_view_model.h"
#include "features/user_profile/presentation/inline_shared_media.h"
#include "features/user_profile/presentation/user_profile_view_model.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"
#include "support/fake_clock.h"
#include "support/test_registry.h"
#include "unit/conversations/conversations_test_support.h"
#include "unit/messenger_data/messenger_rest_support.h"
#include "unit/people/people_fakes.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvel;
using namespace orvel::test;
using namespace Qt::StringLiterals;

namespace {

// A one-to-one conversation, which the profile can match by the other person's id. The name is
// left unset; nameFromTheChat() fills it in where it matters.
ConversationEntity direct(const QString &id, const QString &other)
{
    ConversationEntity c;
    c.id = id;
    c.type = QStringLiteral("DIRECT");
    c.otherUserId = other;
    return c;
}

// A task without a result, as one `start` can follow.
QCoro::Task<bool> ended(QCoro::Task<> task)
{
    // The task is a parameter taken by value, so it lives in this coroutine's own frame and stays
    // valid while it is awaited.
    co_await std::move(task);
    co_return true;
}

} // namespace

// Another user's profile against the stand-in (caller u1): loading, the action area, the
// handlers, the reload trigger, the inline shared media and the alias editor.
class TstUserProfile : public QObject
{
    Q_OBJECT

    MessengerRestFixture m_fx;
    // Moves only when a test advances it and is not set back between tests, so a test should rely
    // on steps and not on an absolute time.
    FakeClock m_clock;
    // Routes opened, filled by the `push` callback in make(). The two lists after it hold copied
    // and shared texts in the same way, in the order asked for.
    QStringList m_pushed;
    QStringList m_copied;
    QStringList m_shared;
    // What the contacts list was told, in order ("added u3", "removed u3").
    QStringList m_contactsTold;
    // What `canAddLine` answers. It is read at each call, so a test can change it while a model is
    // alive.
    bool m_canAddLine = true;
    // Counts the players made, which shows when the first one is really needed.
    int m_players = 0;

    // Builds a model with each dependency set by hand. The model starts its first load by itself,
    // so a test that needs the result goes through loaded().
    std::unique_ptr<UserProfileViewModel> make(const QString &userId, FakeMessengerPort *port)
    {
        // The lambdas keep these bare pointers, so a model must be gone before the fixture stops.
        DioClient *dio = m_fx.api->dio.get();
        MessengerRemoteDataSource *remote = m_fx.remote.get();
        UserProfileViewModel::Deps d;
        d.messenger = port;
        d.userId = userId;
        d.get = [dio](QString path, QueryParams query) { return dio->get(path, query); };
        d.post = [dio](QString path, Json body) { return dio->post(path, body); };
        d.put = [dio](QString path, Json body) { return dio->put(path, body); };
        d.patch = [dio](QString path) { return dio->patch(path); };
        d.del = [dio](QString path) { return dio->del(path); };
        d.createConversation = [remote](QString id) { return remote->createConversation(id); };
        // Contact news is written with its kind in front, so one list shows both what was told and
        // in which order.
        d.contactAdded = [this](const QString &id) { m_contactsTold << u"added "_s + id; };
        d.contactRemoved = [this](const QString &id) { m_contactsTold << u"removed "_s + id; };
        d.canAddLine = [this] { return m_canAddLine; };
        d.push = [this](const QString &l) { m_pushed << l; };
        d.copy = [this](const QString &t) { m_copied << t; };
        d.share = [this](const QString &t) { m_shared << t; };
        d.clock = &m_clock;
        d.publicWebAddress = QStringLiteral("https://web.example");
        d.makePlayer = [this] {
            ++m_players;
            return std::make_unique<FakeAudioPlayer>();
        };
        return std::make_unique<UserProfileViewModel>(std::move(d));
    }
    // A model whose first load has ended.
    std::unique_ptr<UserProfileViewModel> loaded(const QString &userId, FakeMessengerPort *port)
    {
        auto vm = make(userId, port);
        UserProfileViewModel *raw = vm.get();
        // A failed load ends the wait too, with the body at Error, so callers that need content
        // have to check for it. The lambda takes the macro's plain `return`, which this function
        // could not contain.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(raw->body() != UserProfileViewModel::Body::Loading, 10000); }();
        return vm;
    }
    // Sets what the contact check answers for one user. The answer is copied first because the
    // user id is added to it.
    void check(const QString &userId, const Json &answer)
    {
        Json body = answer;
        body["userId"] = toStd(userId);
        control(*m_fx.standIn, 0, QStringLiteral("/people/check"), body);
    }
    int count(const char *method, const QString &route)
    {
        int n = 0;
        for (const Json &r : m_fx.standIn->requests(0))
            n += r.value("method", "") == method && toQString(r.value("route", "")) == route;
        return n;
    }

private slots:
    void initTestCase()
    {
        Localization::instance().setLocaleName(QStringLiteral("en"));
        QVERIFY(m_fx.start());
        // Signed in as u1 (the profile route wants a token; tokens outlive resets).
        m_fx.vault->storage.write(SecureStorageService::kAccessToken,
                                  session(*m_fx.standIn, 0, QStringLiteral("u1")).first);
    }
    void cleanupTestCase() { m_fx.stop(); }
    void init()
    {
        // The slots change these members, so each one starts from the defaults: a free line, no
        // players and empty lists.
        m_fx.standIn->reset(0);
        m_pushed.clear();
        m_copied.clear();
        m_shared.clear();
        m_contactsTold.clear();
        m_canAddLine = true;
        m_players = 0;
    }

    // Identifiers from links stay one path segment; "", "." and ".." are never sent.
    void identifierEncoding_data()
    {
        QTest::addColumn<QString>("id");
        // Sent raw, these would change the address: a slash adds a segment, "?" starts a query,
        // "#" cuts off the rest, and "%2F" would be decoded into a slash unless its percent sign
        // is encoded as well.
        for (const char *id : {"a/b", "../x", "%2F", "q?x=1", "h#frag", "two words", "Юзер"})
            QTest::newRow(id) << QString::fromUtf8(id);
    }
    void identifierEncoding()
    {
        QFETCH(QString, id);
        FakeMessengerPort port;
        auto vm = loaded(id, &port);
        const Json checks = m_fx.standIn->requests(0);
        bool reached = false;
        for (const Json &r : checks) {
            if (toQString(r.value("route", "")) == u"GET /messenger/contacts/check/:id")
                reached = toQString(r["params"].value("id", "")) == id;
        }
        QVERIFY(reached);
        QCOMPARE(vm->body(), UserProfileViewModel::Body::Content);
        // A contact action on the same identifier stays on its route too.
        QVERIFY(finish(vm->blockTask()));
        bool blocked = false;
        for (const Json &r : m_fx.standIn->requests(0)) {
            if (toQString(r.value("route", "")) == u"POST /messenger/contacts/:userId/block")
                blocked = toQString(r["params"].value("userId", "")) == id;
        }
        QVERIFY(blocked);
    }
    void unsafeIdentifiers()
    {
        for (const char *id : {"", ".", ".."}) {
            // Emptied for each id, so the check at the end speaks for this id alone.
            m_fx.standIn->clearRequests(0);
            FakeMessengerPort port;
            auto vm = loaded(QString::fromLatin1(id), &port);
            QCOMPARE(vm->body(), UserProfileViewModel::Body::Error);
            // The handler has to end normally although it sends nothing. The empty log below then
            // covers both the first load and this block.
            QVERIFY(finish(vm->blockTask()));
            QVERIFY2(m_fx.standIn->requests(0).empty(), id);
        }
    }

    void actionArea_data()
    {
        QTest::addColumn<Json>("answer");
        QTest::addColumn<int>("action");
        using A = UserProfileViewModel::Action;
        // The rows show the precedence: one's own block wins over the other's, a block over being
        // a contact, and a contact over a pending request. Each of the first three also carries a
        // mark that would lead to a lower case.
        QTest::newRow("both blocked") << Json{{"isBlocked", true}, {"iBlockedThem", true}, {"isContact", true}} << int(A::IBlocked);
        QTest::newRow("blocked") << Json{{"isBlocked", true}, {"isContact", true}} << int(A::Blocked);
        QTest::newRow("contact") << Json{{"isContact", true}, {"pendingRequest", "sent"}} << int(A::Contact);
        QTest::newRow("sent") << Json{{"pendingRequest", "sent"}, {"requestId", "r1"}} << int(A::RequestSent);
        QTest::newRow("received") << Json{{"pendingRequest", "received"}, {"requestId", "r2"}} << int(A::RequestReceived);
        QTest::newRow("none") << Json::object() << int(A::AddContact);
        // A pending value that is neither "sent" nor "received" counts as no request.
        QTest::newRow("unknown pending") << Json{{"pendingRequest", "maybe"}} << int(A::AddContact);
    }
    void actionArea()
    {
        QFETCH(Json, answer);
        QFETCH(int, action);
        check(QStringLiteral("u2"), answer);
        FakeMessengerPort port;
        auto vm = loaded(QStringLiteral("u2"), &port);
        QCOMPARE(int(vm->action()), action);
        // Name and handle come from the profile and stay the same for every contact state, even a
        // blocked one.
        QCOMPARE(vm->title(), QStringLiteral("Bob Demo"));
        QCOMPARE(vm->handle(), QStringLiteral("@bob"));
    }
    // Busy wins over everything while a handler waits.
    void busyWhileWaiting()
    {
        FakeMessengerPort port;
        auto vm = loaded(QStringLiteral("u2"), &port);
        m_fx.standIn->hang(0, 1, QStringLiteral("/messenger/contacts/request"));
        vm->sendContactRequest();
        QCOMPARE(vm->action(), UserProfileViewModel::Action::Busy);
    }

    // Each of the four watched changes reloads; another change does not.
    void reloadTrigger()
    {
        FakeMessengerPort port;
        auto vm = loaded(QStringLiteral("u2"), &port);
        // Attached after the first load, so it counts reloads only.
        QSignalSpy loads(vm.get(), &UserProfileViewModel::loadFinished);
        const auto expectLoads = [&](int n) { QTRY_COMPARE_WITH_TIMEOUT(loads.size(), n, 10000); };
        // One state is built up step by step. Each publish differs from the one before in a single
        // field, so each further load can be put down to that field.
        MessengerState s = port.current;
        s.contactRequests.append(Json{{"id", "cr9"}});
        port.publish(s);
        expectLoads(1);
        // This conversation is with u9, not with the profile's u2: a change to the list reloads
        // whoever it concerns.
        s.conversations.append(direct(QStringLiteral("c9"), QStringLiteral("u9")));
        port.publish(s);
        expectLoads(2);
        s.sentContactRequests.append(Json{{"id", "sr1"}});
        port.publish(s);
        expectLoads(3);
        s.contactRequestSent = QStringLiteral("u2");
        port.publish(s);
        expectLoads(4);
        s.currentUserId = QStringLiteral("u1");
        port.publish(s);
        // A reload that must not happen cannot be waited for, so a fixed time is given for it to
        // show up.
        QTest::qWait(200);
        QCOMPARE(loads.size(), 4);
    }

    // A later successful load clears a stored failure.
    void reloadClearsError()
    {
        // The failure is limited to one request on this path, so the second load meets a normal
        // answer.
        m_fx.standIn->fail(0, 500, Json{{"message", "down"}}, 1, QStringLiteral("/profile/u2"));
        FakeMessengerPort port;
        auto vm = loaded(QStringLiteral("u2"), &port);
        QCOMPARE(vm->body(), UserProfileViewModel::Body::Error);
        QVERIFY(finish(vm->load()));
        QCOMPARE(vm->body(), UserProfileViewModel::Body::Content);
    }

    // Message creates the conversation once and reuses it.
    void messageCreatesOnce()
    {
        FakeMessengerPort port;
        auto vm = loaded(QStringLiteral("u3"), &port);
        // There is no conversation at first; its absence is what makes the first opening create
        // one.
        QVERIFY(!vm->conversationId());
        QVERIFY(finish(vm->openChatTask()));
        // The second opening uses the id the model kept: one POST, but two routes pushed.
        QVERIFY(finish(vm->openChatTask()));
        QCOMPARE(count("POST", QStringLiteral("POST /messenger/conversations")), 1);
        QCOMPARE(m_pushed.size(), 2);
        QCOMPARE(m_pushed.first(), QStringLiteral("/dashboard/messenger/") + *vm->conversationId());
        // The messenger is asked to reload its list once, for the creation and not for each
        // opening.
        QCOMPARE(port.eventTexts(), QStringList{QStringLiteral("load")});
        // The inline media needs a conversation id, so it is there once the chat has been created.
        QVERIFY(vm->sharedMedia());
    }

    // A call uses the existing conversation and opens the voice page. While no line can be added
    // it shows a notice and opens nothing.
    void directCall()
    {
        MessengerState s;
        // The id has a space and a slash, to show that it is encoded in the route: "c 1/x" becomes
        // "c%201%2Fx".
        s.conversations = {direct(QStringLiteral("c 1/x"), QStringLiteral("u2"))};
        FakeMessengerPort port;
        port.current = s;
        auto vm = loaded(QStringLiteral("u2"), &port);
        QSignalSpy notices(vm.get(), &UserProfileViewModel::notice);
        m_canAddLine = false;
        QVERIFY(finish(vm->startCallTask()));
        QVERIFY(m_pushed.isEmpty());
        QCOMPARE(notices.first().first().toString(), Localization::instance().current().chatAlreadyInCall());
        // The same model is asked again, so the line has to be checked at each start and a refusal
        // must leave nothing behind that blocks the next one.
        m_canAddLine = true;
        QVERIFY(finish(vm->startCallTask()));
        // The whole route is compared, so the order of its fields counts too. A space becomes %20,
        // not "+".
        QCOMPARE(m_pushed, QStringList{QStringLiteral(
                               "/dashboard/voice?convId=c%201%2Fx&callee=Bob%20Demo&calleeAvatar="
                               "https%3A%2F%2Favatars.orvel.test%2Fu2.png&outgoing=1")});
    }
    // No empty callee or avatar, and a second tap during a start does nothing.
    void callWithoutNamesAndDoubleTap()
    {
        // The answer holds for two requests, so a second read of this profile would also find no
        // name and no picture.
        control(*m_fx.standIn, 0, QStringLiteral("/answer"),
                Json{{"method", "GET"}, {"path", "/profile/u7"}, {"count", 2},
                     {"body", {{"firstName", nullptr}, {"avatarUrl", ""}}}});
        FakeMessengerPort port;
        auto vm = loaded(QStringLiteral("u7"), &port);
        // The conversation's creation is held for 400 ms, which keeps the first start unfinished
        // while the second tap comes.
        m_fx.standIn->delay(0, 400, 1, QStringLiteral("/messenger/conversations"));
        // Both are started before either is waited for; waiting for the first one here would turn
        // the double tap into two separate calls.
        auto first = start(ended(vm->startCallTask()));
        auto second = start(ended(vm->startCallTask()));
        QVERIFY(second->wait());
        QVERIFY(first->wait());
        QCOMPARE(count("POST", QStringLiteral("POST /messenger/conversations")), 1);
        QCOMPARE(m_pushed.size(), 1);
        QVERIFY(m_pushed.first().startsWith(u"/dashboard/voice?convId="));
        // "callee" is also the beginning of "calleeAvatar", so this one check covers both fields.
        QVERIFY(!m_pushed.first().contains(u"callee"));
        QVERIFY(m_pushed.first().endsWith(u"&outgoing=1"));
        // Copy link without a username copies the display name ("" here).
        vm->copyLink();
        QCOMPARE(m_copied, QStringList{QString()});
    }

    // A profile the service answers without a name shows the name the chat with that person
    // already shows (no name at all before), without its reordering controls.
    void nameFromTheChat()
    {
        control(*m_fx.standIn, 0, QStringLiteral("/answer"),
                Json{{"method", "GET"}, {"path", "/profile/u7"},
                     {"body", {{"firstName", nullptr}, {"lastName", ""}}}});
        FakeMessengerPort port;
        ConversationEntity c = direct(QStringLiteral("c7"), QStringLiteral("u7"));
        // U+202E makes the text after it display from right to left, so "gnoL" would read as
        // "Long". Only the mark is taken out; the letters keep their stored order.
        c.otherUserName = QStringLiteral("Lena \u202EgnoL");
        port.current.conversations = {c};
        auto vm = loaded(QStringLiteral("u7"), &port);
        QCOMPARE(vm->title(), QStringLiteral("Lena gnoL"));
        QCOMPARE(vm->nameRowText(), QStringLiteral("Lena gnoL"));
    }

    // The link is the public web address, "/u/" and the username. The shared text puts name and
    // handle in front of the same link.
    void shareAndLink()
    {
        FakeMessengerPort port;
        auto vm = loaded(QStringLiteral("u2"), &port);
        vm->copyLink();
        QCOMPARE(m_copied, QStringList{QStringLiteral("https://web.example/u/bob")});
        auto shared = start(ended(vm->shareTask()));
        // Sharing waits on the clock before it hands over the text, so nothing is out yet. Only
        // the fake clock's step of 250 ms lets the task go on.
        QVERIFY(m_shared.isEmpty());
        m_clock.advance(250);
        QVERIFY(shared->wait());
        QCOMPARE(m_shared, QStringList{QStringLiteral(
                               "Contact in Orvel ID: Bob Demo (@bob)\nhttps://web.example/u/bob")});
    }

    // The handlers: request, state after, event; a failure keeps the state and shows the text.
    void handlers()
    {
        // The text made from the status 500 and the message "down"; some handlers show it bare,
        // others with words in front.
        const QString err = QStringLiteral("ApiException(500): down");
        FakeMessengerPort port;
        auto vm = loaded(QStringLiteral("u3"), &port);
        QSignalSpy notices(vm.get(), &UserProfileViewModel::notice);

        // Each injected failure is used up by one request. That is why handlers below are run
        // twice: the first try is refused and must leave the action as it was, the second goes
        // through.
        m_fx.standIn->fail(0, 500, Json{{"message", "down"}}, 1, QStringLiteral("/messenger/contacts/request"));
        QVERIFY(finish(vm->sendContactRequestTask()));
        QCOMPARE(vm->action(), UserProfileViewModel::Action::AddContact);
        QCOMPARE(notices.last().first().toString(), QStringLiteral("Error: ") + err);
        QVERIFY(m_contactsTold.isEmpty());
        QVERIFY(finish(vm->sendContactRequestTask()));
        QCOMPARE(vm->action(), UserProfileViewModel::Action::RequestSent);
        QCOMPARE(m_contactsTold, QStringList{u"added u3"_s});
        QVERIFY(!vm->showsRevoke()); // the id comes with the next load
        // The sent request's id is known only after a new check, and without it there is nothing
        // to revoke.
        QVERIFY(finish(vm->load()));
        QVERIFY(vm->showsRevoke());
        const QString requestId = *vm->requestId();
        // A request is revoked through the reject route under its own id, so the failure has to be
        // set for that exact path.
        m_fx.standIn->fail(0, 500, Json{{"message", "down"}}, 1,
                           QStringLiteral("/messenger/contacts/requests/") + requestId + QStringLiteral("/reject"));
        QVERIFY(finish(vm->revokeTask()));
        QCOMPARE(vm->action(), UserProfileViewModel::Action::RequestSent);
        // Here the error is shown without the "Error: " that the contact request puts in front.
        QCOMPARE(notices.last().first().toString(), err);
        QVERIFY(finish(vm->revokeTask()));
        QCOMPARE(vm->action(), UserProfileViewModel::Action::AddContact);

        QVERIFY(finish(vm->blockTask()));
        QCOMPARE(vm->action(), UserProfileViewModel::Action::IBlocked);
        // Three handlers have succeeded by now (request, revoke, block), but only one load event
        // was sent.
        QCOMPARE(port.eventTexts(), QStringList{QStringLiteral("load")});
        m_fx.standIn->fail(0, 500, Json{{"message", "down"}}, 1, QStringLiteral("/messenger/contacts/u3/block"));
        QVERIFY(finish(vm->unblockTask()));
        QCOMPARE(vm->action(), UserProfileViewModel::Action::IBlocked);
        QVERIFY(finish(vm->unblockTask()));
        QCOMPARE(vm->action(), UserProfileViewModel::Action::AddContact);

        check(QStringLiteral("u3"), Json{{"isContact", true}});
        QVERIFY(finish(vm->load()));
        m_fx.standIn->fail(0, 500, Json{{"message", "down"}}, 1, QStringLiteral("/messenger/contacts/u3"));
        QVERIFY(finish(vm->removeTask()));
        QCOMPARE(vm->action(), UserProfileViewModel::Action::Contact);
        QVERIFY(finish(vm->removeTask()));
        QCOMPARE(vm->action(), UserProfileViewModel::Action::AddContact);
        // Only the successful request and the successful removal were passed on; refused tries,
        // revoking and blocking told the contacts list nothing.
        QCOMPARE(m_contactsTold, (QStringList{u"added u3"_s, u"removed u3"_s}));
        // Unblocking and removing together added one more load event.
        QCOMPARE(port.eventTexts(), (QStringList{QStringLiteral("load"), QStringLiteral("load")}));
        // The refused one never reached the route.
        QCOMPARE(count("DELETE", QStringLiteral("DELETE /messenger/contacts/:userId")), 1);

        // Accept and decline: at once, by event, only with a request id.
        check(QStringLiteral("u3"), Json{{"pendingRequest", "received"}, {"requestId", "cr7"}});
        QVERIFY(finish(vm->load()));
        // Accepting has no task to wait for: the action changes during the call, and the work
        // itself goes to the messenger as an event.
        vm->acceptRequest();
        QCOMPARE(vm->action(), UserProfileViewModel::Action::Contact);
        QVERIFY(std::holds_alternative<AcceptContactRequest>(port.events.last()));
        QCOMPARE(std::get<AcceptContactRequest>(port.events.last()).requestId, QStringLiteral("cr7"));
        // The sender goes with it, for the contacts list's removal mark.
        QCOMPARE(std::get<AcceptContactRequest>(port.events.last()).userId, QStringLiteral("u3"));
        const auto before = port.events.size();
        vm->declineRequest(); // no id any more
        QCOMPARE(port.events.size(), before);
        QVERIFY(finish(vm->load()));
        vm->declineRequest();
        QCOMPARE(vm->action(), UserProfileViewModel::Action::AddContact);
        QVERIFY(std::holds_alternative<RejectContactRequest>(port.events.last()));
    }

    // The alias: blank sends nothing, a save closes with true, a failure stays.
    void aliasEditor()
    {
        QList<QVariant> closed;
        DioClient *dio = m_fx.api->dio.get();
        // The id contains a slash, to check below that it arrives as one segment. No alias is set,
        // so the editor starts from the display name.
        EditAliasViewModel vm({QStringLiteral("u/2"), std::nullopt, QStringLiteral("Bob Demo"),
                               [dio](QString path, Json body) { return dio->put(path, body); },
                               {}, [&](const QVariant &r) { closed << r; }});
        QCOMPARE(vm.initialText(), QStringLiteral("Bob Demo"));
        // Spaces alone count as blank, and the task ends without a write.
        QVERIFY(finish(vm.saveTask(QStringLiteral("   "))));
        // (Only writes count: a read of the test before may still arrive on a loaded machine.)
        for (const Json &r : m_fx.standIn->requests(0))
            QVERIFY2(r.value("method", std::string()) == "GET", r.dump().c_str());
        m_fx.standIn->fail(0, 500, Json{{"message", "down"}}, 1);
        QVERIFY(finish(vm.saveTask(QStringLiteral(" Bobby "))));
        // After the failure the editor stays open and is no longer saving, so the same text can be
        // sent again.
        QVERIFY(closed.isEmpty());
        QVERIFY(!vm.saving());
        QVERIFY(finish(vm.saveTask(QStringLiteral(" Bobby "))));
        // The list holds exactly one entry: the failed try did not close the editor, and the
        // successful one closed it once.
        QCOMPARE(closed, QList<QVariant>{true});
        const Json last = m_fx.standIn->requests(0).back();
        QCOMPARE(toQString(last["params"].value("id", "")), QStringLiteral("u/2"));
        // The spaces around " Bobby " are trimmed before sending, and the alias is the only field
        // in the body.
        QVERIFY(last["body"] == (Json{{"customName", "Bobby"}}));
    }

    // The inline media: kinds, badges, other conversations' calls, both kinds from one call,
    // 60 and 61 characters, a bad item, and the page heights.
    void inlineMedia()
    {
        // Seeds one kind of item for "c1", the conversation the view below is opened for.
        const auto media = [&](const char *type, const Json &items) {
            control(*m_fx.standIn, 0, QStringLiteral("/people/media"),
                    Json{{"conversationId", "c1"}, {"type", type}, {"items", items}});
        };
        media("media", Json::array({Json{{"id", "p1"}, {"thumbnailMediumUrl", "https://t.example/p1.jpg"}, {"fileUrl", "https://t.example/p1.jpg"}}}));
        // The third item has a number as its name, which stops the reading: d1 and d2 are shown,
        // while d4 is lost although it is well formed.
        media("documents", Json::array({Json{{"id", "d1"}, {"fileName", "archive.tar.gz"}},
                                        Json{{"id", "d2"}, {"fileName", "README"}},
                                        Json{{"id", "d3"}, {"fileName", 5}},
                                        Json{{"id", "d4"}, {"fileName", "notes.markdown"}}}));
        // This link is readable, so the empty links list below can only come from the failure
        // among the documents.
        media("links", Json::array({Json{{"id", "l1"}, {"content", "look https://x.example/a here"}}}));
        const std::string sixty(60, 's');
        // The history mixes conversations. h1 gives a recording and a summary, h2 belongs to c2
        // and is left out, h3 has an empty recording address and gives only a summary, and h4 has
        // no meeting summary and gives neither. That leaves one recording and two summaries.
        control(*m_fx.standIn, 0, QStringLiteral("/voice/call-history"),
                Json{{"entries",
                      {Json{{"id", "h1"}, {"conversationId", "c1"}, {"startedAt", "2026-01-05T09:00:00.000Z"},
                            {"meetingSummary", {{"recordingUrl", "https://r.example/1.wav"}, {"summary", sixty + "t"}}}},
                       Json{{"id", "h2"}, {"conversationId", "c2"},
                            {"meetingSummary", {{"recordingUrl", "https://r.example/2.wav"}, {"summary", "other"}}}},
                       Json{{"id", "h3"}, {"conversationId", "c1"},
                            {"meetingSummary", {{"recordingUrl", ""}, {"summary", sixty}}}},
                       Json{{"id", "h4"}, {"conversationId", "c1"}}}}});
        DioClient *dio = m_fx.api->dio.get();
        InlineSharedMedia view({QStringLiteral("c1"),
                                [dio](QString path, QueryParams q) { return dio->get(path, q); },
                                [this] {
                                    ++m_players;
                                    return std::make_unique<FakeAudioPlayer>();
                                }});
        // Before loading, the pages already have their full height although the lists are empty;
        // only a finished load without items reduces it.
        QCOMPARE(view.pagesHeight(), 260);
        // Attached before start(), so the signal cannot be missed.
        QSignalSpy done(&view, &InlineSharedMedia::loaded);
        view.start();
        QVERIFY(done.wait(10000));
        QCOMPARE(view.media()->rowCount(), 1);
        // The bad item ends the reading: the two before it stay, the links are dropped.
        QCOMPARE(view.files()->rowCount(), 2);
        QCOMPARE(view.files()->index(0).data(SharedMediaListModel::BadgeRole).toString(), QStringLiteral("GZ"));
        QCOMPARE(view.files()->index(1).data(SharedMediaListModel::BadgeRole).toString(), QStringLiteral("READ"));
        QCOMPARE(view.links()->rowCount(), 0);
        QCOMPARE(view.recordings()->rowCount(), 1);
        // Showing a recording's row makes no player; the first tap on its tile does.
        QCOMPARE(m_players, 0);
        view.recordings()->tile(0)->toggle();
        QCOMPARE(m_players, 1);
        QCOMPARE(view.summaries()->rowCount(), 2);
        // The summary of h1 has 61 characters and is cut to 60 with dots. The one of h3 has
        // exactly 60 and stays whole.
        QCOMPARE(view.summaries()->index(0).data(SummaryListModel::ShortTextRole).toString(),
                 toQString(sixty) + QStringLiteral("..."));
        QCOMPARE(view.summaries()->index(1).data(SummaryListModel::ShortTextRole).toString(), toQString(sixty));
        // The label counts the recordings shown, without the call from the other conversation.
        QCOMPARE(view.tabLabels().at(3), QStringLiteral("Recordings (1)"));
        QCOMPARE(view.pagesHeight(), 260);

        // Nothing anywhere: 80 high.
        InlineSharedMedia empty({QStringLiteral("c-none"),
                                 [dio](QString path, QueryParams q) { return dio->get(path, q); }, {}});
        QSignalSpy emptyDone(&empty, &InlineSharedMedia::loaded);
        // The call history set above is still in place, but none of its entries belongs to
        // "c-none", so they must not add to the height. The player factory can stay empty because
        // there is no recording to tap.
        empty.start();
        QVERIFY(emptyDone.wait(10000));
        QCOMPARE(empty.pagesHeight(), 80);
    }
};

ORVEL_TEST(TstUserProfile)
#include "tst_user_profile.moc"
