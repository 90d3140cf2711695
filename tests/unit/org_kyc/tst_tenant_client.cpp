#include "app/root_scope.h"
#include "core/platform/data_protector.h"
#include "core/platform/kyc_launcher.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage.h"
#include "core/url_scheme/app_links_source.h"
#include "e2e/startup_test_support.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QQuickStyle>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

const Json kOrgs = Json::parse(R"([
  {"id":"acme","name":"Acme","kybStatus":"UNVERIFIED","contactEmail":"hi@acme.test",
   "website":"www.acme.test","description":"Tools & <b>parts</b>",
   "members":[{"id":"m-1","role":"OWNER","user":{"id":"u-demo","email":"demo@orvel.test","firstName":"Demo"}},
              {"id":"m-2","role":"VIEWER","user":{"id":"u-2","email":"vera@acme.test","firstName":"Vera","lastName":"Lind"}},
              {"id":"m-3","role":"OPERATOR","user":{"email":"ops@acme.test"}}]},
  {"id":"beta","name":"beta works","kybStatus":"VERIFIED",
   "members":[{"id":"m-9","role":"VIEWER","user":{"id":"u-demo","email":"demo@orvel.test"}},
              {"id":"m-8","role":"OWNER","user":{"id":"u-8","email":"boss@beta.test"}}]}
])");

// Answers every launch the same way.
struct FixedLauncher final : KycLauncherPlatform
{
    KycLaunchResult result;
    QStringList urls;
    QCoro::Task<KycLaunchResult> launch(QString url) override
    {
        urls << url;
        co_return result;
    }
};

} // namespace

// The organisation screens inside the whole client against the stand-in: the list with its
// creation sheet, the detail per role with its sheets and business verification, and the
// invitation.
class TstTenantClient : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    std::unique_ptr<Client> m_client;

    Router &router() { return m_client->startup->router(); }
    QQuickItem *find(const QString &name) { return m_client->find(name); }
    bool shown(const QString &name)
    {
        QQuickItem *item = find(name);
        return item && item->isVisible();
    }
    QString text(const QString &name)
    {
        QQuickItem *item = find(name);
        return item ? item->property("text").toString() : QString();
    }
    void click(const QString &name)
    {
        QQuickItem *item = find(name);
        QVERIFY2(item && item->isVisible(), qPrintable(name));
        QMetaObject::invokeMethod(item, "clicked");
    }
    void type(const QString &name, const QString &value)
    {
        QQuickItem *item = find(name);
        QVERIFY2(item, qPrintable(name));
        item->setProperty("text", value);
    }
    QObject *viewModel(const QString &page)
    {
        QQuickItem *item = find(page);
        return item ? item->property("viewModel").value<QObject *>() : nullptr;
    }
    Json requests(const QByteArray &method, const QString &prefix)
    {
        Json out = Json::array();
        for (const Json &r : m_standIn.requests(0))
            if (r.value("method", "") == method.toStdString() &&
                toQString(r.value("path", "")).startsWith(prefix))
                out.push_back(r);
        return out;
    }
    void screenshots(const QString &name)
    {
        RootScope *scope = m_client->startup->rootScope();
        for (const auto &[mode, suffix] :
             {std::pair{ThemeMode::Light, "light"}, std::pair{ThemeMode::Dark, "dark"}}) {
            scope->setThemeMode(mode);
            QTest::qWait(300);
            const QImage shot = m_client->startup->window()->grabWindow();
            QVERIFY(!shot.isNull());
            QVERIFY(shot.save(artifactPath(name + u'_' + QString::fromLatin1(suffix) + ".png")));
        }
        scope->setThemeMode(ThemeMode::Light);
    }
    void startSignedIn()
    {
        control(m_standIn, 0, QStringLiteral("/tenant/seed"), Json{{"orgs", kOrgs}});
        m_client = std::make_unique<Client>(
            QStringList{QStringLiteral("--api-base"), m_standIn.baseUrl().toString()});
        {
            PlatformDataProtector protector;
            BoxStore boxes(m_client->data.path());
            auto storage = SecureStorage::create(boxes, m_client->data.path(), m_client->keyring,
                                                 protector, m_client->keyringClock);
            QCOMPARE(runOnFakeClock(m_client->keyringClock, storage->initialize()), QString());
            const auto tokens = session(m_standIn, 0, QStringLiteral("u-demo"));
            storage->write(SecureStorageService::kAccessToken, tokens.first);
            storage->write(SecureStorageService::kRefreshToken, tokens.second);
            storage->write(SecureStorageService::kUserId, QStringLiteral("u-demo"));
            storage->write(SecureStorageService::kOnboardingSeen, QStringLiteral("true"));
        }
        control(m_standIn, 0, QStringLiteral("/mail/account"), Json{{"userId", "u-demo"}});
        QVERIFY(m_client->startAndWait());
        m_client->startup->rootScope()->setLocale(QStringLiteral("en"));
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/messenger", 15000);
    }
    void openList()
    {
        router().go(QStringLiteral("/dashboard/settings"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("row:organizations")), 10000);
        click(QStringLiteral("row:organizations"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("orgCard:acme")), 10000);
    }
    void openDetail(const QString &id)
    {
        QQuickItem *card = find(QStringLiteral("orgCard:") + id);
        QVERIFY(card);
        QMetaObject::invokeMethod(card, "activated");
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("organizationDetail")), 10000);
    }

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    void init() { m_standIn.reset(0); }
    void cleanup()
    {
        m_client.reset();
        KycLauncherPlatform::setInstance(nullptr);
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    // The list: cards reached from the settings page; the creation sheet sends the trimmed,
    // non-empty fields and the list comes back with the new organisation.
    void listAndCreate()
    {
        startSignedIn();
        openList();
        QVERIFY(shown(QStringLiteral("orgCard:beta")));
        screenshots(QStringLiteral("org_list"));
        click(QStringLiteral("createOrganizationAction"));
        QTRY_VERIFY(shown(QStringLiteral("orgNameField")));
        type(QStringLiteral("orgNameField"), QStringLiteral("  New Co "));
        type(QStringLiteral("orgWebsiteField"), QStringLiteral("   "));
        type(QStringLiteral("orgAddressField"), QStringLiteral("Riga"));
        screenshots(QStringLiteral("org_create_sheet"));
        click(QStringLiteral("createOrganizationButton"));
        QTRY_COMPARE(requests("POST", QStringLiteral("/tenant")).size(), size_t(1));
        QCOMPARE(dumpJson(requests("POST", QStringLiteral("/tenant"))[0]["body"]),
                 uR"({"name":"New Co","legalAddress":"Riga"})");
        QTRY_COMPARE_WITH_TIMEOUT(
            find(QStringLiteral("organizationList"))->property("count").toInt(), 3, 10000);
    }

    // An owner's detail: every control; the invitation is trimmed and needs an at sign; the
    // edit leaves an emptied input out; removal after confirmation; returning reloads the list.
    void ownerDetail()
    {
        startSignedIn();
        openList();
        openDetail(QStringLiteral("acme"));
        QCOMPARE(text(QStringLiteral("organizationName")), u"Acme");
        for (const char *control : {"editOrganization", "invitePlus", "startKyb", "contactsCard"})
            QVERIFY2(shown(QString::fromLatin1(control)), control);
        QCOMPARE(text(QStringLiteral("membersTitle")), u"Members (3)");
        screenshots(QStringLiteral("org_detail"));

        click(QStringLiteral("invitePlus"));
        QTRY_VERIFY(shown(QStringLiteral("inviteEmailField")));
        screenshots(QStringLiteral("org_invite_sheet"));
        type(QStringLiteral("inviteEmailField"), QStringLiteral("nobody"));
        click(QStringLiteral("sendInvite"));
        QTest::qWait(200);
        QVERIFY(requests("POST", QStringLiteral("/tenant/acme/members")).empty());
        type(QStringLiteral("inviteEmailField"), QStringLiteral("  new@x.test "));
        click(QStringLiteral("sendInvite"));
        QTRY_COMPARE(requests("POST", QStringLiteral("/tenant/acme/members")).size(), size_t(1));
        QCOMPARE(dumpJson(requests("POST", QStringLiteral("/tenant/acme/members"))[0]["body"]),
                 uR"({"email":"new@x.test","role":"VIEWER"})");
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("organizationDetail")), 10000);

        click(QStringLiteral("editOrganization"));
        QTRY_VERIFY(shown(QStringLiteral("editWebsiteField")));
        QCOMPARE(text(QStringLiteral("editWebsiteField")), u"www.acme.test");
        screenshots(QStringLiteral("org_edit_sheet"));
        type(QStringLiteral("editWebsiteField"), QString());
        type(QStringLiteral("editNameField"), QStringLiteral("Acme Ltd"));
        click(QStringLiteral("saveOrganization"));
        QTRY_COMPARE(requests("PUT", QStringLiteral("/tenant/acme")).size(), size_t(1));
        QCOMPARE(dumpJson(requests("PUT", QStringLiteral("/tenant/acme"))[0]["body"]),
                 uR"({"name":"Acme Ltd","email":"hi@acme.test"})");
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("organizationName")), u"Acme Ltd", 10000);

        // Removal: the member without a user id goes by its membership id.
        QObject *model = viewModel(QStringLiteral("organizationDetailScreen"));
        QVERIFY(model);
        QMetaObject::invokeMethod(model, "removeMember", Q_ARG(QString, QStringLiteral("m-3")));
        QTRY_COMPARE(requests("DELETE", QStringLiteral("/tenant/acme/members")).size(), size_t(1));
        QCOMPARE(toQString(requests("DELETE", QStringLiteral("/tenant/acme/members"))[0]["rawUrl"]),
                 u"/tenant/acme/members/m-3");
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("membersTitle")), u"Members (2)", 10000);

        const size_t listsBefore = requests("GET", QStringLiteral("/tenant")).size();
        router().pop();
        QTRY_VERIFY(requests("GET", QStringLiteral("/tenant")).size() > listsBefore);
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("orgCard:acme")), 10000);
    }

    // A viewer sees no manager's controls; a refused role change shows the service's text.
    void viewerDetail()
    {
        startSignedIn();
        openList();
        openDetail(QStringLiteral("beta"));
        for (const char *control : {"editOrganization", "invitePlus", "startKyb"})
            QVERIFY2(!shown(QString::fromLatin1(control)), control);
        QVERIFY(shown(QStringLiteral("inviteAction")));
        QObject *model = viewModel(QStringLiteral("organizationDetailScreen"));
        QMetaObject::invokeMethod(model, "changeRole", Q_ARG(QString, QStringLiteral("u-8")),
                                  Q_ARG(int, 0));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("snackBarText")), u"Insufficient role", 10000);
    }

    // Business verification through the launcher: not available gives the 4 s notice; a
    // completed form reloads the organisation.
    void ownerKyb()
    {
        FixedLauncher launcher;
        launcher.result = KycLaunchResult{false, true};
        KycLauncherPlatform::setInstance(&launcher);
        control(m_standIn, 0, QStringLiteral("/tenant/seed"), Json{{"emptyKyb", true}});
        startSignedIn();
        control(m_standIn, 0, QStringLiteral("/tenant/seed"), Json{{"emptyKyb", true}});
        openList();
        openDetail(QStringLiteral("acme"));
        click(QStringLiteral("startKyb"));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("snackBarText")),
                                  u"KYB verification is not available on this platform", 10000);
        QCOMPARE(launcher.urls, QStringList{QString()});

        control(m_standIn, 0, QStringLiteral("/tenant/seed"), Json{{"emptyKyb", false}});
        launcher.result = KycLaunchResult{true, false};
        QObject *model = viewModel(QStringLiteral("organizationDetailScreen"));
        QMetaObject::invokeMethod(model, "reload");
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("startKyb")), 10000);
        const size_t before = requests("GET", QStringLiteral("/tenant/acme")).size();
        click(QStringLiteral("startKyb"));
        QTRY_COMPARE(launcher.urls.size(), 2);
        QTRY_COMPARE(requests("GET", QStringLiteral("/tenant/acme")).size(), before + 2);
    }

    // The invitation: accepted by its encoded token, then the list with the stack replaced;
    // rejected without a request.
    void invitation()
    {
        startSignedIn();
        control(m_standIn, 0, QStringLiteral("/tenant/seed"),
                Json{{"orgs", Json::array({{{"id", "gamma"}, {"name", "Gamma"},
                                            {"members", Json::array()}}})},
                     {"invites", {{"t/1", {{"orgId", "gamma"}, {"role", "OPERATOR"}}}}}});
        router().go(QStringLiteral("/invite?token=t%2F1"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("acceptInvitation")), 10000);
        screenshots(QStringLiteral("org_invitation"));
        QMetaObject::invokeMethod(find(QStringLiteral("acceptInvitation")), "activated");
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/organization", 10000);
        QCOMPARE(toQString(requests("POST", QStringLiteral("/tenant/invites"))[0]["rawUrl"]),
                 u"/tenant/invites/t%2F1/accept");
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("orgCard:gamma")), 10000);
        QVERIFY(!router().canPop());

        m_standIn.clearRequests(0);
        router().go(QStringLiteral("/invite?token=t2"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("rejectInvitation")), 10000);
        click(QStringLiteral("rejectInvitation"));
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/assistant", 10000);
        QVERIFY(requests("POST", QStringLiteral("/tenant")).empty());
    }
};

ORVEL_TEST(TstTenantClient)
#include "tst_tenant_client.moc"
