/*
 * Exercises the organisation screens' plain functions and drives OrganizationCallFlow with lambdas
 * and a fake in place of the network, the conversation state and navigation. In the call tests
 * control starts at flow.call, pauses until the test calls FakeConversations::answer, and then
 * runs through the fake post to the invitation and the push, or to the failed signal. The fakes
 * record into locals of the test function, so data rows share no state. The locale is set to
 * English before the first test because the notices are compared as English text.
 */
#include "features/tenant/domain/tenant_entities.h"
#include "features/tenant/presentation/organization_call_flow.h"
#include "features/tenant/presentation/tenant_screen_logic.h"
#include "l10n/localization.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;

namespace {

// The messenger's conversation state, answered by hand.
struct FakeConversations final : ConversationStarter
{
    // Ids in the order they were asked for; an empty list proves that the flow stopped before it
    // wanted a conversation.
    QStringList started;
    int cleared = 0;
    // Empty both before an answer and after a refused one; loading and failure tell the two cases
    // apart.
    std::optional<QString> id;
    bool loading = false;
    std::optional<QString> failure;

    // Records the request and reports loading, but gives no id: that comes only when the test
    // calls answer(), so the flow is tested across the wait.
    void startConversationWith(const QString &userId) override
    {
        started << userId;
        loading = true;
        emit changed();
    }
    void clearNewConversation() override { ++cleared; }
    std::optional<QString> newConversationId() const override { return id; }
    bool isLoading() const override { return loading; }
    std::optional<QString> error() const override { return failure; }
    // The three fields are set before the signal goes out, because a directly connected slot reads
    // them during the emit and must find the finished state.
    void answer(std::optional<QString> conversation, std::optional<QString> error = {})
    {
        loading = false;
        id = std::move(conversation);
        failure = std::move(error);
        emit changed();
    }
};

// The answer is taken by value so that it lives in the coroutine's own frame and does not depend
// on the caller's object.
QCoro::Task<Json> answerWith(Json answer)
{
    co_return answer;
}

// Goes through fromJson, so the tests also cover absent keys, such as a member without firstName
// or userId.
TenantMemberEntity member(const char *json)
{
    return TenantMemberEntity::fromJson(Json::parse(json));
}

} // namespace

// The organisation screens' logic without a window: avatar pairs, names, controls per role,
// the sheets' bodies, and calling a member over fakes.
class TstTenantScreens : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Localization::instance().setLocaleName(QStringLiteral("en")); }

    void avatarsAndNames()
    {
        QCOMPARE(orgAvatarPair(QStringLiteral("acme")), 1); // 'a' = 97
        // The expected pair rises by one with the code of the first letter, from 97 for 'a' to 98
        // for 'b'.
        QCOMPARE(orgAvatarPair(QStringLiteral("b1")), 2);
        // An empty text has no first letter to count from and must still give a valid pair.
        QCOMPARE(orgAvatarPair(QString()), 0);
        QCOMPARE(orgAvatarColours(1).first.name(), u"#7c3aed");
        QCOMPARE(orgAvatarLetter(QStringLiteral("acme")), u"A");
        QCOMPARE(orgAvatarLetter(QString()), u"?");
        const auto named = member(R"({"id":"m","email":"ann@x","role":"VIEWER",
                                      "firstName":"Ann","lastName":"","userId":"u"})");
        // The empty last name must leave no trailing space, and a present first name wins over the
        // e-mail.
        QCOMPARE(memberDisplayName(named), u"Ann");
        // The user id is preferred; the bare member below has none and falls back to its member id
        // "m".
        QCOMPARE(memberKey(named), u"u");
        const auto bare = member(R"({"id":"m","email":"","role":"VIEWER"})");
        QCOMPARE(memberDisplayName(bare), QString());
        QCOMPARE(memberAvatarLetter(bare), u"?");
        QCOMPARE(memberKey(bare), u"m");
    }

    // Which controls each role gets.
    void controls_data()
    {
        QTest::addColumn<int>("role"); // -1: none
        // Cast to KybStatus in the test; the row names pair 0 with unverified, 1 with pending, 2
        // with verified and 3 with rejected.
        QTest::addColumn<int>("kyb");
        QTest::addColumn<bool>("manage");
        QTest::addColumn<bool>("startKyb");
        QTest::newRow("owner, unverified") << 0 << 0 << true << true;
        // A rejected owner may start again, just like an unverified one; pending and verified
        // owners may not.
        QTest::newRow("owner, rejected") << 0 << 3 << true << true;
        QTest::newRow("owner, pending") << 0 << 1 << true << false;
        QTest::newRow("owner, verified") << 0 << 2 << true << false;
        // An admin manages the organisation but cannot start the verification, even where an owner
        // could.
        QTest::newRow("admin, unverified") << 1 << 0 << true << false;
        QTest::newRow("operator") << 2 << 0 << false << false;
        QTest::newRow("viewer") << 3 << 0 << false << false;
        QTest::newRow("no role") << -1 << 0 << false << false;
    }
    void controls()
    {
        QFETCH(int, role);
        QFETCH(int, kyb);
        QFETCH(bool, manage);
        QFETCH(bool, startKyb);
        // A column cannot hold an empty optional, so the negative number is turned into nullopt
        // here, before any cast to the enum.
        const std::optional<TenantRole> myRole =
            role < 0 ? std::nullopt : std::optional<TenantRole>(TenantRole(role));
        QCOMPARE(orgControls(myRole, KybStatus(kyb)), (OrgControls{manage, startKyb}));
        // An owner's role is never offered as a menu, even to someone who may manage; a viewer's
        // role follows the manage right.
        QCOMPARE(memberRoleIsMenu(manage, TenantRole::Owner), false);
        QCOMPARE(memberRoleIsMenu(manage, TenantRole::Viewer), manage);
    }

    // The sheets: a blank name sends nothing; emptied inputs are left out; an invitation
    // needs an at sign and is trimmed.
    void sheetBodies()
    {
        // Three spaces trim to an empty name, and that alone withholds the whole body although the
        // e-mail is filled in.
        QVERIFY(!orgFields(QStringLiteral("   "), QStringLiteral("a@b"), {}, {}));
        // The third argument is only spaces, so its key is missing from the result; the other
        // three are kept, with outer spaces cut from the name and the e-mail.
        QCOMPARE(dumpJson(*orgFields(QStringLiteral("  Acme "), QStringLiteral(" hi@acme.test"),
                                     QStringLiteral("  "), QStringLiteral("Riga"))),
                 uR"({"name":"Acme","email":"hi@acme.test","legalAddress":"Riga"})");
        QVERIFY(!inviteAddress(QStringLiteral("nobody")));
        QCOMPARE(*inviteAddress(QStringLiteral("  ann@x.test ")), u"ann@x.test");
    }

    // Calling: refused with three lines; otherwise the conversation, the room, the
    // invitation and the call route with each value encoded, "callee" only with a name.
    void calling_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("memberJson");
        QTest::addColumn<Json>("roomAnswer");
        QTest::addColumn<QString>("pushed");
        QTest::addColumn<QString>("notice");
        QTest::newRow("three lines") << 3 << R"({"id":"m","email":"a@x","role":"VIEWER"})"
                                     << Json::object() << "" << "Already in a call";
        // Two lines is the highest count tested that still lets a call through. The room "a&b#c"
        // would split the query if sent raw, so it becomes a%26b%23c; likewise the conversation
        // "c&=1" becomes c%26%3D1 and the space in the name %20.
        QTest::newRow("named, odd room")
            << 2 << R"({"id":"m","email":"a@x","role":"VIEWER","userId":"u-9","firstName":"Ann","lastName":"Lee"})"
            << Json{{"roomName", "a&b#c"}}
            << "/dashboard/voice?room=a%26b%23c&convId=c%26%3D1&callee=Ann%20Lee" << "";
        // Without a first or last name the route has no "callee" at all; the e-mail does not take
        // its place.
        QTest::newRow("e-mail only") << 0 << R"({"id":"m","email":"a@x","role":"VIEWER"})"
                                     << Json{{"roomName", "r1"}}
                                     << "/dashboard/voice?room=r1&convId=c%26%3D1" << "";
        // A roomName that is a number counts as no name: the user gets a notice, and nothing is
        // pushed or sent.
        QTest::newRow("room without name") << 0 << R"({"id":"m","email":"a@x","role":"VIEWER"})"
                                           << Json{{"roomName", 5}} << ""
                                           << "Call error: the room answer has no roomName";
    }
    void calling()
    {
        QFETCH(int, lines);
        QFETCH(QString, memberJson);
        QFETCH(Json, roomAnswer);
        QFETCH(QString, pushed);
        QFETCH(QString, notice);
        // The fake and the lists are declared before the flow so that they outlive it, since its
        // dependencies point to them.
        FakeConversations conversations;
        QStringList posts;
        QStringList invites;
        QStringList pushes;
        OrganizationCallFlow::Deps deps;
        deps.lineCount = [lines] { return lines; };
        deps.conversations = &conversations;
        // Path and body are joined into one string, so a single comparison below covers both.
        deps.post = [&posts, roomAnswer](QString path, Json body) {
            posts << path + u' ' + dumpJson(body);
            return answerWith(roomAnswer);
        };
        deps.sendInvite = [&invites](QString c, QString r) { invites << c + u'|' + r; };
        deps.push = [&pushes](QString location) { pushes << location; };
        OrganizationCallFlow flow(std::move(deps));
        QStringList notices;
        // Connected before call(), because a refusal is checked straight after it and would
        // otherwise be missed.
        connect(&flow, &OrganizationCallFlow::failed, this, [&](const QString &t) { notices << t; });
        const TenantMemberEntity m = member(memberJson.toUtf8().constData());
        flow.call(m);
        // No waiting here: with three lines the refusal must have been reported by the time call()
        // returns.
        if (lines >= 3) {
            QCOMPARE(notices, QStringList{notice});
            QVERIFY(conversations.started.isEmpty() && posts.isEmpty());
            return;
        }
        QCOMPARE(conversations.started, QStringList{memberKey(m)});
        // The id holds '&' and '=' to show that it stays raw in the JSON body and the invitation
        // but is encoded in the route.
        conversations.answer(QStringLiteral("c&=1"));
        // The rest of the flow may need the event loop, so the test polls instead of comparing at
        // once.
        QTRY_COMPARE(posts.size(), 1);
        QCOMPARE(posts[0], uR"(/voice/rooms {"withAi":false,"conversationId":"c&=1"})");
        QCOMPARE(conversations.cleared, 1);
        if (notice.isEmpty()) {
            QTRY_COMPARE(pushes, QStringList{pushed});
            // By the time the route is pushed the invitation must already be out, as this check
            // does not wait.
            QCOMPARE(invites, QStringList{"c&=1|" + toQString(roomAnswer["roomName"])});
        } else {
            QTRY_COMPARE(notices, QStringList{notice});
            QVERIFY(pushes.isEmpty() && invites.isEmpty());
        }
    }

    // A conversation that was not made ends the call quietly.
    void conversationNotMade()
    {
        FakeConversations conversations;
        int posts = 0;
        OrganizationCallFlow::Deps deps;
        deps.conversations = &conversations;
        deps.post = [&posts](QString, Json) {
            ++posts;
            return answerWith(Json::object());
        };
        OrganizationCallFlow flow(std::move(deps));
        QStringList notices;
        connect(&flow, &OrganizationCallFlow::failed, this, [&](const QString &t) { notices << t; });
        flow.call(member(R"({"id":"m","email":"a@x","role":"VIEWER"})"));
        // An error with no id: the flow must not post, and the text "blocked" must not come back
        // as a notice of its own.
        conversations.answer(std::nullopt, QStringLiteral("blocked"));
        // Lets pending events run once, so that a post queued by mistake would be counted before
        // the check for zero.
        QTest::qWait(0);
        QCOMPARE(posts, 0);
        QVERIFY(notices.isEmpty());
    }
};

ORVEL_TEST(TstTenantScreens)
#include "tst_tenant_screens.moc"
