/*
 * Checks what a repository's open request does once the repository is gone. A first call fills the
 * offline copy, then the service's data is changed and a second call is held open while the
 * repositories are destroyed. The call is then either answered late or aborted, and in both cases
 * it must end as a failure with the copy unchanged. The cache and the API client stay alive
 * throughout, so the copy can be read afterwards.
 */
#include "unit/api/http_test_support.h"
#include "unit/org_kyc/cached_repositories.h"

using namespace orvel;
using namespace orvel::test;

namespace {

// The first and second sets differ in their ids, so a late write of the second answer would show
// up when the copies are compared.
const Json kFirstApplicant = Json::parse(R"({"applicantId":"appl-1","info":{},"idDocs":[]})");
const Json kSecondApplicant = Json::parse(R"({"applicantId":"appl-2","info":{},"idDocs":[]})");
const Json kFirstOrgs = Json::parse(R"([{"id":"o-1","name":"Acme","members":[
    {"id":"m-1","role":"OWNER","user":{"id":"u-demo","email":"demo@orvel.test"}}]}])");
const Json kSecondOrgs = Json::parse(R"([{"id":"o-2","name":"Beta","members":[
    {"id":"m-2","role":"OWNER","user":{"id":"u-demo","email":"demo@orvel.test"}}]}])");

// How a call of a repository ended, as one text: "value" or the failure.
QCoro::Task<QString> endOf(QCoro::Task<> call)
{
    // Turning the failure into text lets the test wait for one kind of result, whether the call
    // returned or threw.
    try {
        co_await std::move(call);
        co_return QStringLiteral("value");
    } catch (const std::exception &e) {
        co_return QStringLiteral("failed: ") + QString::fromUtf8(e.what());
    }
}

// Drops the answer so that calls with different result types fit the one signature of run. An
// exception still passes through to endOf.
template <typename T> QCoro::Task<> valueOf(QCoro::Task<T> call)
{
    co_await std::move(call);
}

} // namespace

// Repositories with an offline copy, destroyed (as by a registry reset) while their request is
// open: the answer or the abort that comes afterwards must neither write the copy nor answer
// from it.
class TstRepositoryLifetimes : public QObject
{
    Q_OBJECT
    StandIn m_standIn;

private slots:
    void initTestCase() { QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error())); }
    void init() { m_standIn.reset(0); }

    // The fall-back to the copy read the freed repository's cache (an abort answered with the
    // copy), or an answer was stored through it.
    void endingAfterTheRepository_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("aborted");
        for (const char *call : {"verification status", "applicant data", "organisations"}) {
            QTest::addRow("%s answered", call) << QString::fromLatin1(call) << false;
            QTest::addRow("%s aborted", call) << QString::fromLatin1(call) << true;
        }
    }
    void endingAfterTheRepository()
    {
        QFETCH(QString, call);
        QFETCH(bool, aborted);
        CachedRepositories r(m_standIn);
        const auto seedKyc = [&](const char *status, const Json &applicant) {
            control(m_standIn, 0, QStringLiteral("/kyc/seed"),
                    Json{{"userId", "u-demo"},
                         {"status", {{"status", status}}},
                         {"applicant", applicant}});
        };
        const auto seedOrgs = [&](const Json &orgs) {
            control(m_standIn, 0, QStringLiteral("/tenant/seed"), Json{{"orgs", orgs}});
        };
        QString path;
        // These callables hold references to r and look the repository up when invoked, so run
        // must not be called once the repositories have been reset.
        std::function<QCoro::Task<>()> run;
        std::function<Json()> copy;
        if (call == u"verification status") {
            path = QStringLiteral("/kyc/status");
            run = [&] { return valueOf(r.kyc->getKycStatus()); };
            copy = [&] { return r.cache->getKycStatus().value_or(Json()); };
        } else if (call == u"applicant data") {
            path = QStringLiteral("/kyc/applicant-data");
            run = [&] { return valueOf(r.kyc->getApplicantData()); };
            copy = [&] { return r.cache->getSumsubData().value_or(Json()); };
        } else {
            path = QStringLiteral("/tenant");
            run = [&] { return valueOf(r.tenants->getMyTenants()); };
            copy = [&] { return r.cache->getTenants().value_or(Json()); };
        }
        // The first round has to succeed and leave a copy behind; without that baseline the final
        // comparison would prove nothing.
        seedKyc("PENDING", kFirstApplicant);
        seedOrgs(kFirstOrgs);
        QCOMPARE(finish(endOf(run())).value.value_or(QString()), QStringLiteral("value"));
        const Json kept = copy();
        QVERIFY(!kept.is_null());

        seedKyc("REJECTED", kSecondApplicant);
        seedOrgs(kSecondOrgs);
        // Both branches keep the second request open long enough for the repositories to be
        // destroyed; they differ in whether an answer follows.
        if (aborted)
            m_standIn.hang(0, 1, path);
        else
            m_standIn.delay(0, 1500, 1, path);
        const auto outcome = start(endOf(run()));
        // The first round's request is still in the record, so two means the second has reached
        // the server. It must not have ended yet, or the repositories would be destroyed too late
        // to matter.
        QTRY_COMPARE(recorded(m_standIn, 0, path).size(), size_t(2));
        QVERIFY(!outcome->done);
        r.kyc.reset();
        r.tenants.reset();
        if (aborted)
            r.api->dio->rawClient().close();
        QVERIFY(outcome->wait());
        // Even the good late answer must end as a failure, because the repository that would have
        // handled it no longer exists.
        QVERIFY2(outcome->value->startsWith(u"failed: "), qPrintable(*outcome->value));
        QCOMPARE(copy().dump(), kept.dump());
    }
};

ORVEL_TEST(TstRepositoryLifetimes)
#include "tst_repository_lifetimes.moc"
