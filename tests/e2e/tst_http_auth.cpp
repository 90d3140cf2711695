#include "core/utils/log_capture.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

using namespace orvel;
using namespace orvel::test;

namespace {

// Counts the insufficient-funds sheets a 402 would open (over the wallet).
class CountingPresenter final : public InsufficientFundsPresenter
{
public:
    int shown = 0;
    bool canShow() const override { return true; }
    QCoro::Task<> showAndWait(InsufficientFundsInfo) override
    {
        ++shown;
        co_return;
    }
};

} // namespace

class TstHttpAuth : public QObject
{
    Q_OBJECT
    std::unique_ptr<StandIn> m_standIn;
    std::unique_ptr<TokenVault> m_vault;
    std::unique_ptr<ApiStack> m_stack;
    std::unique_ptr<LogCapture> m_logs;
    QStringList m_secrets;

    // A signed-in user whose access token the service no longer takes.
    void signInExpired(const QString &userId = QStringLiteral("u1"))
    {
        const auto [access, refresh] = session(*m_standIn, 0, userId);
        QVERIFY(!access.isEmpty() && !refresh.isEmpty());
        m_vault->service.saveTokens(access, refresh);
        control(*m_standIn, 0, QStringLiteral("/auth/expire"), Json{{"token", toStd(access)}});
        m_secrets << access << refresh;
    }
    int refreshes() const
    {
        return int(recorded(*m_standIn, 0, QStringLiteral("/auth/refresh")).size());
    }

private slots:
    void initTestCase()
    {
        m_standIn = std::make_unique<StandIn>(1);
        QVERIFY2(m_standIn->start(), qPrintable(m_standIn->error()));
    }
    void cleanupTestCase() { m_standIn.reset(); }
    void init()
    {
        m_standIn->reset(0);
        m_logs = std::make_unique<LogCapture>();
        m_secrets.clear();
        m_vault = std::make_unique<TokenVault>();
        StackTimes times;
        times.refreshReceiveMs = 1500;
        m_stack = std::make_unique<ApiStack>(QStringList{candidate(*m_standIn, 0)},
                                             m_vault->service, nullptr, nullptr, times);
    }
    // Whatever a test did, its log holds no token, no bearer value and no body of an auth
    // call.
    void cleanup()
    {
        if (const auto access = m_vault->service.getAccessToken())
            m_secrets << *access;
        if (const auto refresh = m_vault->service.getRefreshToken())
            m_secrets << *refresh;
        for (const QString &secret : std::as_const(m_secrets))
            QVERIFY2(!m_logs->contains(secret), "a token reached the log");
        QVERIFY(!m_logs->contains(QStringLiteral("Bearer ")));
        QVERIFY(!m_logs->contains(QStringLiteral("invalid_refresh_token")));
        m_stack.reset();
        m_vault.reset();
        m_logs.reset();
    }

    // Three requests meet 401 while the renewal is held: one renewal, then each request is
    // repeated once with the new token, and the user id comes from the token's "sub".
    void concurrentRenewal()
    {
        signInExpired();
        const QString oldRefresh = *m_vault->service.getRefreshToken();
        m_standIn->delay(0, 400, 1, QStringLiteral("/auth/refresh"));
        QList<std::shared_ptr<Outcome<Json>>> calls;
        for (int i = 0; i < 3; ++i)
            calls << start(m_stack->dio->get(QStringLiteral("/test/protected")));
        for (const auto &call : calls) {
            QVERIFY(call->wait());
            QVERIFY2(call->value,
                     qPrintable(call->apiError ? call->apiError->toString() : call->otherError));
            QCOMPARE_JSON((*call->value)["userId"], Json("u1"));
        }
        QCOMPARE(refreshes(), 1);
        const QString newAccess = m_vault->service.getAccessToken().value_or(QString());
        const QString newRefresh = m_vault->service.getRefreshToken().value_or(QString());
        QVERIFY(newRefresh != oldRefresh);
        QCOMPARE(m_vault->service.getUserId().value_or(QString()), QStringLiteral("u1"));
        const Json sent = recorded(*m_standIn, 0, QStringLiteral("/test/protected"));
        QCOMPARE(int(sent.size()), 6);
        int withNew = 0;
        for (const Json &r : sent)
            withNew +=
                headerOf(r, "authorization") == QStringLiteral("Bearer ") + newAccess ? 1 : 0;
        QCOMPARE(withNew, 3);
        const Json renewal = recorded(*m_standIn, 0, QStringLiteral("/auth/refresh"))[0];
        QCOMPARE_JSON(renewal["body"], (Json{{"refreshToken", toStd(oldRefresh)}}));
        QVERIFY(!renewal["headers"].contains("authorization"));

        // An answer without a new refresh token keeps the stored one.
        control(*m_standIn, 0, QStringLiteral("/auth/options"), Json{{"omitRefreshToken", true}});
        control(*m_standIn, 0, QStringLiteral("/auth/expire"), Json{{"userId", "u1"}});
        QVERIFY(finish(m_stack->dio->get(QStringLiteral("/test/protected"))).value);
        QCOMPARE(m_vault->service.getRefreshToken().value_or(QString()), newRefresh);
        QVERIFY(m_vault->service.getAccessToken() != newAccess);
        m_secrets << newAccess << newRefresh;
    }

    // Only the service refusing the refresh token signs the user out; a blip keeps the
    // session. Either way the request fails with its 401 and nothing is retried further.
    void failedRenewal_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("unknown refresh token (401)") << "unknown" << true;
        QTest::newRow("403") << "403" << true;
        QTest::newRow("400") << "400" << true;
        QTest::newRow("time-out") << "hang" << false;
        QTest::newRow("503") << "503" << false;
        QTest::newRow("429") << "429" << false;
        QTest::newRow("no accessToken") << "malformed" << false;
        QTest::newRow("refreshToken not a text") << "badRefresh" << false;
    }
    void failedRenewal()
    {
        QFETCH(QString, how);
        QFETCH(bool, cleared);
        signInExpired();
        const QString path = QStringLiteral("/auth/refresh");
        if (how == u"unknown")
            m_vault->service.saveTokens(*m_vault->service.getAccessToken(),
                                        QStringLiteral("rt_unknown"));
        else if (how == u"hang")
            m_standIn->hang(0, 1, path);
        else if (how == u"malformed")
            m_standIn->fail(0, 200, {{"token", "x"}}, 1, path);
        else if (how == u"badRefresh")
            m_standIn->fail(0, 200, {{"accessToken", "a.b.c"}, {"refreshToken", 5}}, 1, path);
        else
            m_standIn->fail(0, how.toInt(), {{"error", "nope"}}, 1, path);
        const QString refreshBefore = *m_vault->service.getRefreshToken();

        const auto out = finish(m_stack->dio->get(QStringLiteral("/test/protected")));
        QCOMPARE(out.status(), 401);
        QCOMPARE(refreshes(), 1);
        QCOMPARE(int(recorded(*m_standIn, 0, QStringLiteral("/test/protected")).size()), 1);
        QCOMPARE(!m_vault->service.getRefreshToken().has_value(), cleared);
        QCOMPARE(!m_vault->service.getAccessToken().has_value(), cleared);
        if (!cleared)
            QCOMPARE(*m_vault->service.getRefreshToken(), refreshBefore);
        QVERIFY(!m_stack->auth->isRefreshing());
    }

    // What reaches the caller after a renewal: the repeat's answer when it succeeds or says
    // something new, the first 401 when it says 401 again (no second renewal); and the
    // sign-in call's own 401 is no reason to renew at all.
    void afterRenewal_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("renewals");
        QTest::newRow("repeat succeeds") << "/test/echo" << QList<int>{401} << 0 << 1;
        QTest::newRow("repeat says 403") << "/test/echo" << QList<int>{401, 403} << 403 << 1;
        QTest::newRow("repeat says 401 again") << "/test/echo" << QList<int>{401, 401} << 401 << 1;
        QTest::newRow("sign-in 401") << "/auth/login" << QList<int>{401} << 401 << 0;
    }
    void afterRenewal()
    {
        QFETCH(QString, path);
        QFETCH(QList<int>, answers);
        QFETCH(int, status);
        QFETCH(int, renewals);
        signInExpired();
        for (int answer : answers)
            m_standIn->fail(0, answer, {{"message", "wrong password hunter2"}}, 1, path);
        const auto out = finish(m_stack->dio->post(path, Json{{"password", "hunter2"}}));
        QCOMPARE(out.status(), status);
        QCOMPARE(bool(out.value), status == 0);
        QCOMPARE(refreshes(), renewals);
        if (path.startsWith(u"/auth"))
            m_secrets << QStringLiteral("hunter2"); // an auth call's body is never logged
    }

    // Sign-in calls prove who signs in by their body: a bearer left in the store (a sign-out
    // that could not clear it) never goes with them. Signed-in calls still carry it.
    void noBearerOnSignIn_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("bearer");
        for (const char *path : {"/auth/login", "/auth/login/2fa", "/auth/register",
                                 "/auth/refresh", "/auth/forgot-password/verify",
                                 "/auth/login/device-approval/status"})
            QTest::newRow(path) << QString::fromLatin1(path) << false;
        QTest::newRow("/auth/logout") << "/auth/logout" << true;
        QTest::newRow("/auth/change-password") << "/auth/change-password" << true;
    }
    void noBearerOnSignIn()
    {
        QFETCH(QString, path);
        QFETCH(bool, bearer);
        m_vault->service.saveTokens(QStringLiteral("left-access-1"),
                                    QStringLiteral("left-refresh"));
        m_secrets << QStringLiteral("left-access-1") << QStringLiteral("left-refresh");
        m_standIn->fail(0, 400, {{"message", "no"}}, 1, path);
        finish(m_stack->dio->post(path, Json{{"email", "a@b.c"}}));
        const Json sent = recorded(*m_standIn, 0, path);
        QCOMPARE(int(sent.size()), 1);
        QCOMPARE(headerOf(sent[0], "authorization"),
                 bearer ? QStringLiteral("Bearer left-access-1") : QString());
    }

    // A request sent for one account and answered once another session began (sign-out, a
    // new sign-in) is dropped: its 401 renews nothing with the new account's refresh token,
    // its 402 opens no insufficient-funds sheet for the new account, its answer reaches
    // nobody, and a repetition is never sent under the new bearer.
    void lateAnswerOfAnEndedSession_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("hold"); // "delay": answered late; "hang": times out, repeated
        QTest::addColumn<int>("status");   // a scripted late answer, 0: the route's own
        QTest::newRow("late 401") << "/test/protected" << "delay" << 0;
        QTest::newRow("late 402") << "/test/echo" << "delay" << 402;
        QTest::newRow("late 200") << "/test/echo" << "delay" << 0;
        QTest::newRow("repetition after a time-out") << "/test/echo" << "hang" << 0;
    }
    void lateAnswerOfAnEndedSession()
    {
        QFETCH(QString, path);
        QFETCH(QString, hold);
        QFETCH(int, status);
        signInExpired(QStringLiteral("u1"));
        StackTimes times;
        // Held answers come well after the switch below; a hung one times out soon after.
        times.receiveMs = hold == u"delay" ? 6000 : 700;
        auto sheets = std::make_shared<CountingPresenter>();
        ApiStack stack({candidate(*m_standIn, 0)}, m_vault->service, nullptr, sheets, times);
        if (hold == u"delay")
            m_standIn->delay(0, 1500, 1, path);
        else
            m_standIn->hang(0, 1, path);
        if (status)
            m_standIn->fail(0, status, {{"error", "insufficient_funds"}}, 1, path);
        auto out = start(stack.dio->get(path));
        QVERIFY(QTest::qWaitFor([&] { return recorded(*m_standIn, 0, path).size() == 1; }, 5000));

        // Another account signs in meanwhile, as the sign-in does it.
        const auto [access, refresh] = session(*m_standIn, 0, QStringLiteral("u2"));
        m_secrets << access << refresh;
        m_vault->storage.endSession();
        m_vault->service.saveTokens(access, refresh);

        QVERIFY(out->wait(10000));
        QVERIFY(!out->value);
        QVERIFY(out->apiError);
        QCOMPARE(refreshes(), 0);
        const Json sent = recorded(*m_standIn, 0, path);
        QCOMPARE(int(sent.size()), 1);
        QVERIFY(headerOf(sent[0], "authorization") != QStringLiteral("Bearer ") + access);
        QCOMPARE(m_vault->service.getAccessToken(), access);
        QCOMPARE(m_vault->service.getRefreshToken(), refresh);
        QCOMPARE(sheets->shown, 0);
    }

    // Room chat carries its own token: its 401 is passed on as it is, with no renewal and no
    // repeat under the user's bearer.
    void ownTokenIsNotRenewed()
    {
        signInExpired();
        HttpRequest request;
        request.path = QStringLiteral("/test/protected");
        request.extra[extra::skipAuth] = true;
        request.headers = {{"Authorization", "Bearer room-token-7"}};
        m_secrets << QStringLiteral("room-token-7");
        const auto out = finish(m_stack->dio->rawClient().send(request));
        QVERIFY(out.httpError);
        QCOMPARE(out.status(), 401);
        QCOMPARE(refreshes(), 0);
        const Json sent = recorded(*m_standIn, 0, QStringLiteral("/test/protected"));
        QCOMPARE(int(sent.size()), 1);
        QCOMPARE(headerOf(sent[0], "authorization"), QStringLiteral("Bearer room-token-7"));
    }

    // The repeat after a renewal sends the whole multipart body again, not a spent stream.
    void multipartRepeat()
    {
        signInExpired();
        HttpRequest request;
        request.method = "POST";
        request.path = QStringLiteral("/test/protected");
        MultipartForm form;
        form.addFile(QStringLiteral("file"), QStringLiteral("note.txt"), "hello multipart");
        request.body = form;
        const auto out = finish(m_stack->dio->rawClient().send(request));
        QVERIFY(out.value);
        const Json sent = recorded(*m_standIn, 0, QStringLiteral("/test/protected"));
        QCOMPARE(int(sent.size()), 2);
        for (const Json &r : sent)
            QVERIFY(toQString(r["body"].get<std::string>()).contains(u"hello multipart"));
    }
};

ORVEL_TEST(TstHttpAuth)
#include "tst_http_auth.moc"
