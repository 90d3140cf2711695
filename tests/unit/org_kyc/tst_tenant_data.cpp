#include "core/api/api_exception.h"
#include "core/storage/cache_service.h"
#include "core/utils/url_path.h"
#include "features/tenant/data/tenant_remote_data_source.h"
#include "features/tenant/data/tenant_repository_impl.h"
#include "features/tenant/presentation/tenant_bloc.h"
#include "support/fake_clock.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"
#include "unit/org_kyc/cached_repositories.h"

#include <deque>

using namespace orvel;
using namespace orvel::test;

namespace {

// The ids "a/b" and "a b" both need percent-encoding in a path. u-demo is OWNER of the first
// organisation but only VIEWER of the second, which the role and 403 checks in readsAndKyb rely
// on. The user of m-3 has no id, so that member can be named only by its member id.
const Json kOrgs = Json::parse(R"([
  {"id":"a/b","name":"Acme","kybStatus":"VERIFIED","contactEmail":"hi@acme.test",
   "members":[{"id":"m-1","role":"OWNER","user":{"id":"u-demo","email":"demo@orvel.test"}},
              {"id":"m-2","role":"VIEWER","user":{"id":"u-2","email":"v@acme.test"}},
              {"id":"m-3","role":"ADMIN","user":{"email":"noid@acme.test"}}]},
  {"id":"a b","name":"Beta","members":[{"id":"m-9","role":"VIEWER","user":{"id":"u-demo","email":"demo@orvel.test"}}]}
])");

// Uses the URL alphabet without "=" padding, the form that token segments take.
QString b64url(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

// Organisation data access against the stand-in: what each request sends, the list's offline
// copy and the signed-in user's id.
class TstTenantData : public QObject
{
    Q_OBJECT
    StandIn m_standIn;

    void seedOrgs() { control(m_standIn, 0, QStringLiteral("/tenant/seed"), Json{{"orgs", kOrgs}}); }
    Json lastRequest()
    {
        // Takes the newest entry, so call it straight after the repository call under test. With
        // nothing recorded it gives a null Json.
        const Json all = m_standIn.requests(0);
        return all.empty() ? Json() : all.back();
    }

private slots:
    // A failure here makes Qt Test skip the remaining test functions, so none runs without a
    // service.
    void initTestCase() { QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error())); }
    void init() { m_standIn.reset(0); }

    // Method, raw target and body of each request; outside ids stay one segment.
    void requestsAsSent_data()
    {
        // The "call" text selects a branch in requestsAsSent; the two must be spelled alike.
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("body"); // compact JSON, empty for none
        // An unescaped slash would split the id into two path segments, so "a/b" has to travel as
        // "a%2Fb".
        QTest::newRow("detail, slash") << "get a/b" << "GET" << "/tenant/a%2Fb" << "";
        QTest::newRow("detail, space") << "get a b" << "GET" << "/tenant/a%20b" << "";
        QTest::newRow("update") << "update" << "PUT" << "/tenant/a%2Fb" << R"({"name":"Acme 2"})";
        QTest::newRow("invite") << "invite" << "POST" << "/tenant/a%2Fb/members/invite"
                                << R"({"email":"new@x.test","role":"ADMIN"})";
        QTest::newRow("role") << "role" << "PUT" << "/tenant/a%2Fb/members/u-2/role"
                              << R"({"role":"OPERATOR"})";
        // Removal names the membership (m-3), whereas the role change above names the user (u-2).
        QTest::newRow("remove") << "remove" << "DELETE" << "/tenant/a%2Fb/members/m-3" << "";
        // The invite token is escaped like an id. Calls with no data of their own still post an
        // empty JSON object.
        QTest::newRow("accept") << "accept" << "POST" << "/tenant/invites/t%2F1/accept" << "{}";
        QTest::newRow("kyb") << "kyb" << "POST" << "/tenant/a%2Fb/kyb/start" << "{}";
        QTest::newRow("create") << "create" << "POST" << "/tenant" << R"({"name":"New"})";
    }
    void requestsAsSent()
    {
        QFETCH(QString, call);
        QFETCH(QString, method);
        QFETCH(QString, target);
        QFETCH(QString, body);
        seedOrgs();
        // Seeded for each row, though only "accept" uses the invite.
        control(m_standIn, 0, QStringLiteral("/tenant/seed"),
                Json{{"invites", {{"t/1", {{"orgId", "a b"}, {"role", "VIEWER"}}}}}});
        CachedRepositories stack(m_standIn);
        ITenantRepository &repo = *stack.tenants;
        const QString ab = QStringLiteral("a/b");
        // Stays false if no branch matches, so a mistyped row fails at QVERIFY instead of passing
        // unnoticed.
        bool ok = false;
        if (call == u"get a/b")
            ok = finish(repo.getTenant(ab)).value.has_value();
        else if (call == u"get a b")
            ok = finish(repo.getTenant(QStringLiteral("a b"))).value.has_value();
        else if (call == u"update")
            ok = finish(repo.updateTenant(ab, Json{{"name", "Acme 2"}}));
        else if (call == u"invite")
            ok = finish(repo.inviteMember(ab, QStringLiteral("new@x.test"), TenantRole::Admin));
        else if (call == u"role")
            ok = finish(repo.updateMember(ab, QStringLiteral("u-2"), TenantRole::Operator));
        else if (call == u"remove")
            ok = finish(repo.removeMember(ab, QStringLiteral("m-3")));
        else if (call == u"accept")
            ok = finish(repo.acceptInvite(QStringLiteral("t/1")));
        else if (call == u"kyb")
            ok = finish(repo.startKyb(ab)).value.has_value();
        else if (call == u"create")
            ok = finish(repo.createTenant(Json{{"name", "New"}}));
        QVERIFY(ok);
        const Json r = lastRequest();
        QCOMPARE(toQString(r["method"]), method);
        // Compares the undecoded target, since decoding would hide whether the slash was escaped.
        QCOMPARE(toQString(r["rawUrl"]), target);
        // Rows with an empty body column check method and target only.
        if (!body.isEmpty())
            QCOMPARE(dumpJson(r["body"]), body);
    }

    // "", "." and ".." are refused before anything is sent.
    void unsafeSegmentsRefused()
    {
        CachedRepositories stack(m_standIn);
        // Cleared after the stack is built, so the final count covers just the calls in the loop.
        m_standIn.clearRequests(0);
        for (const QString &bad : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
            // The wrapper returns true only if acceptInvite finishes without throwing, so a
            // missing value means refusal. Repository and token are parameters because those live
            // in the coroutine frame, while captures would live in the temporary lambda.
            const auto accept = finish(
                [](ITenantRepository &r, QString t) -> QCoro::Task<bool> {
                    co_await r.acceptInvite(std::move(t));
                    co_return true;
                }(*stack.tenants, bad));
            QVERIFY(!accept.value);
            // The refusal is expected as otherError, not as the apiError that carries a service's
            // answer.
            QVERIFY(finish(stack.tenants->getTenant(bad)).otherError.size() > 0);
        }
        QCOMPARE(m_standIn.requests(0).size(), size_t(0));
    }

    // The list reshaped without a current user; the detail with it; startKyb's answers.
    void readsAndKyb()
    {
        seedOrgs();
        CachedRepositories stack(m_standIn);
        const auto list = finish(stack.tenants->getMyTenants());
        QCOMPARE(list.value->size(), 2);
        // The seed has only "contactEmail"; the entity exposes it as email.
        QCOMPARE(*list.value->at(0).email, u"hi@acme.test");
        const auto detail = finish(stack.tenants->getTenant(QStringLiteral("a b")));
        // The seeded "a b" carries no role of its own. Viewer matches its single member, u-demo.
        QCOMPARE(*detail.value->myRole, TenantRole::Viewer);
        QCOMPARE(*finish(stack.tenants->startKyb(QStringLiteral("a/b"))).value,
                 u"https://verify.example/kyb/a%2Fb?access=kyb-token");
        control(m_standIn, 0, QStringLiteral("/tenant/seed"), Json{{"emptyKyb", true}});
        // An empty answer is expected as a present but empty string, not as a failure.
        QCOMPARE(*finish(stack.tenants->startKyb(QStringLiteral("a/b"))).value, QString());
        // A viewer's change is the service's to refuse.
        const auto refused = finish(
            [](ITenantRepository &r) -> QCoro::Task<bool> {
                co_await r.updateMember(QStringLiteral("a b"), QStringLiteral("u-demo"),
                                        TenantRole::Admin);
                co_return true;
            }(*stack.tenants));
        QCOMPARE(refused.status(), 403);
    }

    // The list's offline copy: used when the service is down and after a malformed answer;
    // never replaced by a list that does not read; without a copy the failure stands.
    void listFallsBackToTheCopy()
    {
        CachedRepositories stack(m_standIn);
        // Must come before any successful read: with no copy yet, the 503 and its message reach
        // the caller.
        m_standIn.fail(0, 503, Json{{"message", "down"}}, 1, QStringLiteral("/tenant"));
        QCOMPARE(finish(stack.tenants->getMyTenants()).apiError->message(), u"down");

        seedOrgs();
        // This successful read leaves the two-organisation copy that the remaining steps fall back
        // to.
        QCOMPARE(finish(stack.tenants->getMyTenants()).value->size(), 2);
        m_standIn.fail(0, 503, Json{{"message", "down"}}, 1, QStringLiteral("/tenant"));
        QCOMPARE(finish(stack.tenants->getMyTenants()).value->size(), 2);

        // The entry has an id but no name, so the answer arrives normally and fails only when it
        // is read.
        control(m_standIn, 0, QStringLiteral("/tenant/seed"),
                Json{{"list", Json::array({{{"id", "x"}}})}});
        const auto malformed = finish(stack.tenants->getMyTenants());
        QCOMPARE(malformed.value->size(), 2);
        // Looks at the cache directly, because the returned list alone would not show whether the
        // copy had been overwritten.
        QCOMPARE(stack.cache->getTenants()->size(), size_t(2));
    }

    // The current user: the stored id; else the token's "sub", then stored; a token of
    // another shape or bad Base64 gives none.
    void currentUserId_data()
    {
        // An empty "stored" means no saved id, and an empty "expected" means no user.
        // "storedAfter" tells whether an id is saved once the lookup is done.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("storedAfter");
        const QString payload = b64url(R"({"sub":"u-from-token"})");
        // The stored id and the token's sub differ on purpose, which shows that the stored one
        // wins.
        QTest::newRow("stored id") << "u-stored" << "x." + payload + ".y" << "u-stored" << true;
        QTest::newRow("token sub") << "" << "x." + payload + ".y" << "u-from-token" << true;
        // The payload itself is valid here; only the missing third part makes the token
        // unacceptable.
        QTest::newRow("two parts") << "" << "x." + payload << "" << false;
        // "%" belongs to neither Base64 alphabet, so a lenient decoder that skips it must not
        // pass.
        QTest::newRow("bad base64") << "" << "x.%%%.y" << "" << false;
        QTest::newRow("sub not text") << "" << "x." + b64url(R"({"sub":5})") + ".y" << ""
                                      << false;
    }
    void currentUserId()
    {
        QFETCH(QString, stored);
        QFETCH(QString, token);
        QFETCH(QString, expected);
        QFETCH(bool, storedAfter);
        CachedRepositories stack(m_standIn);
        // Removes any id the new stack may hold, so rows without a stored id really start with
        // none.
        stack.vault.service.storage().remove(SecureStorageService::kUserId);
        if (!stored.isEmpty())
            stack.vault.service.saveUserId(stored);
        stack.vault.service.saveTokens(token, QStringLiteral("refresh"));
        QCOMPARE(stack.tenants->currentUserId().value_or(QString()), expected);
        // Has to follow currentUserId, whose side effect it checks: in the "token sub" row nothing
        // is stored until that call saves "u-from-token".
        QCOMPARE(stack.vault.service.getUserId().has_value(), storedAfter);
    }
};

ORVEL_TEST(TstTenantData)
#include "tst_tenant_data.moc"
