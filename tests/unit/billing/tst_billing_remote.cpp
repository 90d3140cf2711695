#include "core/utils/log_capture.h"
#include "features/billing/data/billing_remote_data_source.h"
#include "features/billing/data/billing_repository_impl.h"
#include "features/billing/data/voice_billing_bridge.h"
#include "features/billing/presentation/billing_blocs.h"
#include "support/fake_clock.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QSignalSpy>

using namespace orvel;
using namespace orvel::test;

namespace {

// The client's billing stack over one stand-in, signed in as u-demo.
struct BillingStack
{
    TokenVault vault;
    std::unique_ptr<ApiStack> api;
    std::unique_ptr<BillingRemoteDataSource> remote;
    std::unique_ptr<BillingRepositoryImpl> repository;

    BillingStack(const StandIn &standIn, StackTimes times = {})
    {
        const auto tokens = session(standIn, 0, QStringLiteral("u-demo"));
        vault.service.saveTokens(tokens.first, tokens.second);
        api = std::make_unique<ApiStack>(QStringList{candidate(standIn, 0)}, vault.service,
                                         nullptr, nullptr, times);
        remote = std::make_unique<BillingRemoteDataSource>(*api->dio);
        repository = std::make_unique<BillingRepositoryImpl>(*remote);
    }
};

// The recorded requests of a method whose path starts with `prefix`.
QList<Json> requestsUnder(const StandIn &s, const QByteArray &method, const QString &prefix)
{
    QList<Json> out;
    for (const Json &r : s.requests(0))
        if (r.value("method", "") == method.toStdString() &&
            toQString(r.value("path", "")).startsWith(prefix))
            out << r;
    return out;
}

// A task without a result as one with a flag, so its failure can be read.
QCoro::Task<bool> sent(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

Json billingSessions(const StandIn &s)
{
    return s.call(0, "GET", QStringLiteral("/__control/billing/sessions")).body["sessions"];
}

} // namespace

class TstBillingRemote : public QObject
{
    Q_OBJECT
    StandIn m_standIn;

private slots:
    void initTestCase() { QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error())); }
    void init() { m_standIn.reset(0); }

    // An id from outside stays one path segment; one that cannot be refused before sending.
    void idsStayOneSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("target"); // empty: nothing is sent
        QTest::newRow("slash") << "a/b" << "/billing/purchase/a%2Fb";
        QTest::newRow("space") << "a b" << "/billing/purchase/a%20b";
        QTest::newRow("non-ASCII") << "ü" << "/billing/purchase/%C3%BC";
        QTest::newRow("query and fragment") << "p?x=1#f" << "/billing/purchase/p%3Fx%3D1%23f";
        QTest::newRow("dot dot") << ".." << "";
        QTest::newRow("dot") << "." << "";
        QTest::newRow("empty") << "" << "";
    }
    void idsStayOneSegment()
    {
        QFETCH(QString, id);
        QFETCH(QString, target);
        BillingStack stack(m_standIn);
        const auto purchase = finish(sent(stack.remote->purchase(id)));
        const auto toggle = finish(stack.remote->setToggle(id, false));
        const QList<Json> sent = requestsUnder(m_standIn, "POST", QStringLiteral("/billing"));
        const QList<Json> patched = requestsUnder(m_standIn, "PATCH", QStringLiteral("/billing"));
        if (target.isEmpty()) {
            QVERIFY(sent.isEmpty() && patched.isEmpty());
            QVERIFY(!purchase.otherError.isEmpty());
            QVERIFY(!toggle.otherError.isEmpty());
            return;
        }
        QCOMPARE(sent.size(), 1);
        QCOMPARE(toQString(sent[0]["rawUrl"]), target);
        QCOMPARE(toQString(sent[0]["params"]["id"]), id);
        QCOMPARE(purchase.status(), 404); // no such package: still the one intended route
        QCOMPARE(patched.size(), 1);
        QCOMPARE(toQString(patched[0]["params"]["key"]), id);
        QCOMPARE(dumpJson(patched[0]["body"]), QStringLiteral(R"({"enabled":false})"));
        QCOMPARE(toggle.value->featureKey, id);
    }

    // The seven requests against the service, and the switch as the service answered it.
    void requestsAndAnswers()
    {
        BillingStack stack(m_standIn);
        control(m_standIn, 0, QStringLiteral("/billing/seed"),
                Json{{"userId", "u-demo"}, {"balancePlanck", "1234567890123456789012345678901234567890"}});
        const auto b = finish(stack.repository->getBalance());
        QCOMPARE(b.value->balancePlanck, u"1234567890123456789012345678901234567890");
        QCOMPARE(b.value->balanceMicroOrv, u"1234567890123456789012345678901234.56789");
        QCOMPARE(finish(stack.repository->getPackages()).value->size(), 2);
        QCOMPARE(finish(stack.repository->getPricebook()).value->size(), 6);
        QCOMPARE(finish(stack.repository->getTransactions()).value->size(), 1);
        QCOMPARE(finish(stack.repository->getToggles()).value->size(), 6);
        // The service answers for another key than asked: its answer counts.
        m_standIn.fail(0, 200, Json{{"featureKey", "ai_twin"}, {"enabled", true}}, 1,
                       QStringLiteral("/billing/settings/toggles/"));
        const auto t = finish(stack.repository->setToggle(QStringLiteral("ai_twin"), false));
        QCOMPARE(*t.value, (FeatureToggleEntity{QStringLiteral("ai_twin"), true}));
        // A number in the price book fails the whole list.
        control(m_standIn, 0, QStringLiteral("/billing/seed"),
                Json{{"userId", "u-demo"},
                     {"pricebook", Json::array({Json{{"featureKey", "x"},
                                                     {"unit", "call"},
                                                     {"costUsdPerUnit", 0.1},
                                                     {"markupMultiplier", "1"},
                                                     {"minReservePlanck", "1"}}})}});
        QVERIFY(finish(stack.repository->getPricebook()).otherError.contains(u"costUsdPerUnit"));
    }

    // A long operations list arrives whole and in the service's order though it is read in
    // steps; an answer that is not a list fails as one.
    void longOperationsList()
    {
        BillingStack stack(m_standIn);
        control(m_standIn, 0, QStringLiteral("/billing/seed"),
                Json{{"userId", "u-demo"}, {"transactionCount", 5000}});
        const auto list = finish(stack.repository->getTransactions());
        QVERIFY2(list.value, qPrintable(list.otherError));
        QCOMPARE(list.value->size(), 5000);
        QCOMPARE(list.value->first().id, u"tx-long-0");
        QCOMPARE(list.value->at(2).amountPlanck, u"-750000");
        QCOMPARE(list.value->last().id, u"tx-long-4999");
        control(m_standIn, 0, QStringLiteral("/billing/seed"),
                Json{{"userId", "u-demo"}, {"transactions", Json{{"id", "not a list"}}}});
        QVERIFY(finish(stack.repository->getTransactions()).otherError.contains(u"expected an array"));
    }

    // A purchase: POST then a fresh balance; a failed POST reads nothing; a POST that went
    // through with a failed read is a success without a balance, never a failure to retry.
    void purchaseThenBalance()
    {
        BillingStack stack(m_standIn);
        auto ok = finish(stack.repository->purchase(QStringLiteral("pro")));
        QCOMPARE(ok.value->value().balanceMicroOrv, u"62.5");
        m_standIn.clearRequests(0);

        m_standIn.fail(0, 402, Json{{"error", "insufficient_funds"}}, 1,
                       QStringLiteral("/billing/purchase"));
        QCOMPARE(finish(stack.repository->purchase(QStringLiteral("pro"))).status(), 402);
        QCOMPARE(requestsUnder(m_standIn, "GET", QStringLiteral("/billing/balance")).size(), 0);

        m_standIn.fail(0, 500, Json{{"error", "boom"}}, 1, QStringLiteral("/billing/balance"));
        const auto readFailed = finish(stack.repository->purchase(QStringLiteral("starter")));
        QVERIFY(readFailed.value.has_value());
        QVERIFY(!readFailed.value->has_value());
        const auto after = finish(stack.repository->getBalance());
        QCOMPARE(after.value->balanceMicroOrv, u"72.5"); // bought once
    }

    // A purchase whose POST hangs is sent once (a POST is never repeated) and ends in
    // PurchaseFailed "error.timeout".
    void hungPurchaseSentOnce()
    {
        StackTimes times;
        times.receiveMs = 700;
        BillingStack stack(m_standIn, times);
        m_standIn.hang(0, 5, QStringLiteral("/billing/purchase"));
        PackagesBloc bloc(*stack.repository);
        QStringList states;
        connect(&bloc, &PackagesBloc::stateChanged, this,
                [&] { states << bloc.stateName() + u' ' + bloc.message(); });
        bloc.add(PurchasePackage{QStringLiteral("pro")});
        QTRY_COMPARE_WITH_TIMEOUT(states.size(), 3, 10000);
        QCOMPARE(states, (QStringList{"PurchaseInProgress ", "PurchaseFailed error.timeout",
                                      "PackagesLoaded "}));
        QCOMPARE(requestsUnder(m_standIn, "POST", QStringLiteral("/billing/purchase")).size(), 1);
        QCOMPARE(requestsUnder(m_standIn, "GET", QStringLiteral("/billing/balance")).size(), 0);
    }
};

class TstVoiceBillingBridge : public QObject
{
    Q_OBJECT
    StandIn m_standIn;
    std::unique_ptr<BillingStack> m_stack;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<BillingEventBus> m_bus;

    std::unique_ptr<VoiceBillingBridge> bridge()
    {
        return std::make_unique<VoiceBillingBridge>(*m_stack->api->dio, *m_bus, 10000,
                                                    m_clock.get());
    }
    int heartbeatsSent() const
    {
        return int(requestsUnder(m_standIn, "POST", QStringLiteral("/metering/heartbeat")).size());
    }
    QList<Json> closes() const
    {
        return requestsUnder(m_standIn, "POST", QStringLiteral("/voice/session/"));
    }
    // Moves the clock one heartbeat on and waits for that many heartbeats in all.
    bool tickTo(VoiceBillingBridge &, int total)
    {
        m_clock->advance(10000);
        return QTest::qWaitFor([&] { return heartbeatsSent() >= total; }, 5000);
    }

private slots:
    void initTestCase() { QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error())); }
    void init()
    {
        m_standIn.reset(0);
        m_stack = std::make_unique<BillingStack>(m_standIn);
        m_clock = std::make_unique<FakeClock>();
        m_bus = std::make_unique<BillingEventBus>();
    }
    void cleanup()
    {
        m_bus.reset();
        m_clock.reset();
        m_stack.reset();
    }

    // The first heartbeat one interval after start, with the session id; 500s keep it going;
    // 410 ends it while stop still closes; stop twice closes once, with a negative length as 0.
    void heartbeatAndClose()
    {
        auto b = bridge();
        QVERIFY(finish(b->start()).value);
        const QString id = b->sessionId().value_or(QString());
        QVERIFY(id.startsWith(u"bs-"));
        m_clock->advance(9999);
        QTest::qWait(50);
        QCOMPARE(heartbeatsSent(), 0);
        m_clock->advance(1);
        QVERIFY(QTest::qWaitFor([&] { return heartbeatsSent() == 1; }));
        QCOMPARE(toQString(requestsUnder(m_standIn, "POST", "/metering/heartbeat")[0]["body"]["sessionId"]),
                 id);

        m_standIn.fail(0, 500, Json{{"error", "boom"}}, 1, QStringLiteral("/metering/heartbeat"));
        QVERIFY(tickTo(*b, 2));
        QVERIFY(tickTo(*b, 3));
        QVERIFY(b->isHeartbeatRunning());

        LogCapture log;
        m_standIn.fail(0, 410, Json{{"error", "gone"}}, 1, QStringLiteral("/metering/heartbeat"));
        QVERIFY(tickTo(*b, 4));
        QTRY_VERIFY(!b->isHeartbeatRunning());
        QVERIFY(log.contains(QStringLiteral("[VoiceBillingBridge] heartbeat 410 for ") + id +
                             QStringLiteral(" — stopping timer")));
        m_clock->advance(30000);
        QTest::qWait(50);
        QCOMPARE(heartbeatsSent(), 4);

        QVERIFY(finish(b->stop(-5)));
        QVERIFY(finish(b->stop(12)));
        QCOMPARE(closes().size(), 1);
        QCOMPARE(toQString(closes()[0]["rawUrl"]), QStringLiteral("/voice/session/") + id + QStringLiteral("/close"));
        QCOMPARE(dumpJson(closes()[0]["body"]), QStringLiteral(R"({"durationSec":0})"));
        QVERIFY(!b->sessionId());
        QVERIFY(finish(b->dispose()));
    }

    // A second start closes the held session with 0 s first; after a stop a new start opens
    // and the next stop closes the new one.
    void restart()
    {
        auto b = bridge();
        QVERIFY(finish(b->start()).value);
        const QString first = *b->sessionId();
        QVERIFY(finish(b->start()).value);
        const QString second = *b->sessionId();
        QVERIFY(first != second);
        QCOMPARE(closes().size(), 1);
        QCOMPARE(dumpJson(closes()[0]["body"]), QStringLiteral(R"({"durationSec":0})"));
        QVERIFY(finish(b->stop(30)));
        QVERIFY(finish(b->start()).value);
        QVERIFY(finish(b->stop(4)));
        const Json sessions = billingSessions(m_standIn);
        QCOMPARE(int(sessions.size()), 3);
        QCOMPARE(dumpJson(sessions[1]["closes"]), QStringLiteral("[30]"));
        QCOMPARE(dumpJson(sessions[2]["closes"]), QStringLiteral("[4]"));
    }

    // Odd open answers: no id holds nothing and logs; a client secret of another type fails
    // start; the secret never reaches a log line.
    void openAnswers()
    {
        LogCapture log;
        auto b = bridge();
        control(m_standIn, 0, QStringLiteral("/billing/seed"),
                Json{{"voiceSession", Json{{"billingSessionId", ""}, {"clientSecret", "cs-secret"}}}});
        QVERIFY(finish(b->start()).value);
        QVERIFY(!b->sessionId());
        QVERIFY(log.contains(
            QStringLiteral("[VoiceBillingBridge] POST /voice/session returned no billingSessionId")));
        QVERIFY(finish(b->stop(3)));
        QCOMPARE(closes().size(), 0);
        m_clock->advance(20000);
        QTest::qWait(30);
        QCOMPARE(heartbeatsSent(), 0);

        auto c = bridge();
        control(m_standIn, 0, QStringLiteral("/billing/seed"),
                Json{{"voiceSession", Json{{"billingSessionId", "bs-x"}, {"clientSecret", 7}}}});
        QVERIFY(finish(c->start()).otherError.contains(u"clientSecret"));
        QVERIFY(!c->sessionId());
        QVERIFY(!log.contains(QStringLiteral("cs-secret")));
    }

    // Only the held session's terminations reach the owner, after the push; dispose sends
    // nothing and ends the heartbeat.
    void terminationsAndDispose()
    {
        auto b = bridge();
        QVERIFY(finish(b->start()).value);
        const QString id = *b->sessionId();
        QSignalSpy terminated(b.get(), &VoiceBillingBridge::onTerminated);
        m_bus->pushSessionTerminated(AiSessionTerminatedEvent{QStringLiteral("other")});
        m_bus->pushSessionTerminated(AiSessionTerminatedEvent{QString()});
        m_bus->pushSessionTerminated(AiSessionTerminatedEvent{id, QStringLiteral("no_funds")});
        QCOMPARE(terminated.count(), 0);
        QTRY_COMPARE(terminated.count(), 1);
        QTest::qWait(20);
        QCOMPARE(terminated.count(), 1);
        QCOMPARE(terminated[0][0].value<AiSessionTerminatedEvent>().reason, u"no_funds");

        QVERIFY(finish(b->dispose()));
        m_bus->pushSessionTerminated(AiSessionTerminatedEvent{id});
        m_clock->advance(30000);
        QTest::qWait(50);
        QCOMPARE(terminated.count(), 1);
        QCOMPARE(heartbeatsSent(), 0);
        QCOMPARE(closes().size(), 0);
    }
};

ORVEL_TEST(TstBillingRemote)
ORVEL_TEST(TstVoiceBillingBridge)
#include "tst_billing_remote.moc"
