/*
 * Runs the waiting and the request side of device approval against a local server. A typical
 * waiting test logs in to get an approval token, builds the model with it, moves a fake clock to
 * fire the timers, and waits in the real event loop for the HTTP replies. Results are checked from
 * both ends: what the model shows, stores and navigates to, and which requests the server
 * recorded. The server starts once and is reset before each test and data row.
 */
#include "features/auth/presentation/auth_bloc.h"
#include "features/auth/presentation/screens/device_approval_models.h"
#include "support/fake_clock.h"
#include "support/test_registry.h"
#include "unit/auth/auth_test_support.h"
#include "unit/auth_screens/screen_test_support.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// A pending approval of the stand-in's demo account and its token.
QString newApproval(const StandIn &standIn)
{
    // This stack lives only for the login; the token alone is carried over to the stack of the
    // test. A failed login gives an empty token.
    AuthStack stack(standIn);
    const auto login = finish(
        stack.remote.login(QStringLiteral("approve@orvel.test"), QStringLiteral("demo-pass")));
    return login.value ? stringAt(*login.value, "approvalToken").value_or(QString()) : QString();
}

// The waiting screen over the stand-in, on a fake clock.
struct Waiting
{
    // The order of the members matters. The bloc is built from the stack, the spy needs the model,
    // and destruction runs backwards, so the model goes before the log, clock and bloc it was
    // given pointers or callbacks to.
    AuthStack stack;
    AuthBloc bloc{stack.repository};
    FakeClock clock;
    NavigationLog nav;
    DeviceApprovalWaitingModel model;
    QSignalSpy snacks{&model, &SignInScreenModel::snackBar};

    Waiting(const StandIn &standIn, QVariantMap arguments) : stack(standIn)
    {
        // The model is attached in the constructor body, when the spy is already listening, so a
        // snack bar raised during attach is counted too.
        SignInServices services;
        services.auth = &bloc;
        services.secure = &stack.vault.service;
        AuthRemoteDataSource *remote = &stack.remote;
        services.remote = [remote]() -> AuthRemoteDataSource & { return *remote; };
        services.clock = &clock;
        services.postLogin = nav.postLogin();
        model.attach(services, nav.navigation(), arguments);
    }
};

// The defaults describe the ordinary case: two devices can approve, e-mail is on offer, and 600
// seconds remain, far more than the polling tests use up.
QVariantMap waitingArgs(const QString &token, int approvers = 2, bool email = true,
                        int expiresIn = 600)
{
    return {{QStringLiteral("approvalToken"), token},
            {QStringLiteral("approverCount"), approvers},
            {QStringLiteral("emailAvailable"), email},
            {QStringLiteral("expiresIn"), expiresIn}};
}

// Counts requests as the server saw them, including those it answered with a forced failure.
int statusPolls(const StandIn &standIn)
{
    return int(recorded(standIn, 0, QStringLiteral("/auth/login/device-approval/status")).size());
}

} // namespace

class TstDeviceApprovalModels : public QObject
{
    Q_OBJECT

    StandIn m_standIn;

private slots:
    void initTestCase()
    {
        useEnglish();
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    void init() { m_standIn.reset(0); }

    // Polling that stops early, tokens stored without the user id, or no sign-in at the end.
    void approvedAfterTwoPolls()
    {
        Waiting w(m_standIn, waitingArgs(newApproval(m_standIn)));
        // One poll falls due every 3000 ms. The first must reach the server before the clock moves
        // again, which keeps the two polls apart; the second brings the approval. The later 9000
        // ms would have room for three more polls, yet the count has to stay at 2.
        w.clock.advance(3000);
        QTRY_COMPARE(statusPolls(m_standIn), 1);
        QTest::qWait(0);
        QCOMPARE(w.model.outcome(), u"waiting");
        w.clock.advance(3000);
        QTRY_COMPARE(w.nav.moves, QStringList{"post-login"});
        QVERIFY(!w.model.isPolling());
        QCOMPARE(w.stack.stored(QStringLiteral("user_id")), u"u-approve");
        QVERIFY(!w.stack.stored(QStringLiteral("refresh_token")).value_or(QString()).isEmpty());
        // Nothing polls after the sign-in.
        w.clock.advance(9000);
        QTest::qWait(50);
        QCOMPARE(statusPolls(m_standIn), 2);
    }

    // Final answers that keep polling, or dead ends without a way back.
    void finalAnswers_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<Json>("body");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("rejected") << "rejected" << Json() << "rejected";
        QTest::newRow("expired") << "expired" << Json() << "expired";
        QTest::newRow("claimed") << "claimed" << Json() << "ended";
        // An empty status selects the other path in the test: one status reply is replaced by this
        // body. An approval counts only with both tokens present as strings, so a missing or
        // numeric refresh token ends the wait instead of signing in.
        QTest::newRow("approved without tokens")
            << "" << Json{{"status", "approved"}, {"accessToken", "a"}} << "ended";
        QTest::newRow("approved with a number token")
            << "" << Json{{"status", "approved"}, {"accessToken", "a"}, {"refreshToken", 5}}
            << "ended";
    }
    void finalAnswers()
    {
        QFETCH(QString, status);
        QFETCH(Json, body);
        QFETCH(QString, outcome);
        const QString token = newApproval(m_standIn);
        if (!status.isEmpty())
            control(m_standIn, 0, QStringLiteral("/auth/approval"),
                    Json{{"status", toStd(status)}});
        else
            m_standIn.fail(0, 200, body, 1, QStringLiteral("/auth/login/device-approval/status"));
        Waiting w(m_standIn, waitingArgs(token));
        w.clock.advance(3000);
        QTRY_COMPARE(w.model.outcome(), outcome);
        QVERIFY(!w.model.isPolling());
        // No timer may be left on the fake clock, so the countdown has to stop along with the
        // polling.
        QCOMPARE(w.clock.pendingTimers(), 0);
        QVERIFY(w.nav.moves.isEmpty());
        // An incomplete approval must not leave part of a session in storage.
        QVERIFY(!w.stack.stored(QStringLiteral("refresh_token")));
        w.model.backToLogin();
        QCOMPARE(w.nav.moves, QStringList{"go /auth/login"});
        // Lifts the forced status so that it does not answer a later approval.
        control(m_standIn, 0, QStringLiteral("/auth/approval"), Json{{"status", nullptr}});
    }

    // A poll failure that stops polling, or an unknown status taken as final.
    void pollFailuresAndUnknownStatusKeepWaiting()
    {
        Waiting w(m_standIn, waitingArgs(newApproval(m_standIn)));
        // Each forced reply is used once: the first poll gets a 500, the second a 200 with a
        // status the model does not know.
        m_standIn.fail(0, 500, Json{{"message", "boom"}}, 1,
                       QStringLiteral("/auth/login/device-approval/status"));
        w.clock.advance(3000);
        QTRY_COMPARE(statusPolls(m_standIn), 1);
        m_standIn.fail(0, 200, Json{{"status", "thinking"}}, 1,
                       QStringLiteral("/auth/login/device-approval/status"));
        w.clock.advance(3000);
        QTRY_COMPARE(statusPolls(m_standIn), 2);
        // The request count rises before the model has handled the reply. As nothing is expected
        // to change, there is no condition to wait for, and a short pause gives the reply time to
        // arrive.
        QTest::qWait(20);
        QCOMPARE(w.model.outcome(), u"waiting");
        QVERIFY(w.model.isPolling());
        QVERIFY(w.model.error().isEmpty());
    }

    // A countdown that starts a second late, goes below zero, or keeps polling at zero.
    void countdown()
    {
        Waiting w(m_standIn, waitingArgs(QStringLiteral("apt_x"), 2, false, 65));
        // 65 seconds are one minute and 5, with the seconds padded to two digits. One second
        // leaves 64, another 63 leave 1, and the last one reaches 0:00.
        QCOMPARE(w.model.countdownLabel(), u"1:05");
        w.clock.advance(1000);
        QCOMPARE(w.model.countdownLabel(), u"1:04");
        w.clock.advance(63000);
        QCOMPARE(w.model.countdownLabel(), u"0:01");
        w.clock.advance(1000);
        QCOMPARE(w.model.countdownLabel(), u"0:00");
        QVERIFY(!w.model.isPolling());
        // Running out of time stops the polling but does not set the outcome to expired.
        QCOMPARE(w.model.outcome(), u"waiting");
        QCOMPARE(DeviceApprovalWaitingModel::countdownLabel(599), u"9:59");
        QCOMPARE(DeviceApprovalWaitingModel::countdownLabel(5), u"0:05");
    }

    // No approver and e-mail offered: the code not requested, or requested twice.
    void noApproverRequestsTheEmailAtOnce()
    {
        Waiting w(m_standIn, waitingArgs(newApproval(m_standIn), 0, true));
        // Code mode is on before the clock moves; advance(0) then runs the work that is due at
        // once, and the message appears when the server has answered.
        QVERIFY(w.model.codeMode());
        w.clock.advance(0);
        QTRY_COMPARE(w.snacks.size(), 1);
        QCOMPARE(w.snacks.last().at(0).toString(), u"Code sent to your email");
        QCOMPARE(w.snacks.last().at(1).toBool(), false);
        QCOMPARE(recorded(m_standIn, 0, QStringLiteral("/auth/login/device-approval/email")).size(),
                 size_t(1));
        QVERIFY(!w.model.isBusy());
    }

    // A refused code kept in the field, a short code sent, or a good one not signing in.
    void emailedCode()
    {
        // With no approver and no e-mail, code mode stays off, but a code can still be entered and
        // checked.
        Waiting w(m_standIn, waitingArgs(newApproval(m_standIn), 0, false));
        QVERIFY(!w.model.codeMode());
        QSignalSpy cleared(&w.model, &DeviceApprovalWaitingModel::clearCode);
        // Five digits are too few, so the model never turns busy. The sixth digit submits the code
        // straight from the edit, without a call to verify.
        w.model.verify(QStringLiteral("65432"));
        QVERIFY(!w.model.isBusy());
        w.model.codeEdited(QStringLiteral("111111"));
        QVERIFY(w.model.isBusy());
        QTRY_COMPARE(cleared.size(), 1);
        QCOMPARE(w.model.error(), u"Invalid code");
        // A refused code clears the field and shows the error, but an approval from another device
        // can still arrive, so polling goes on.
        QVERIFY(w.model.isPolling());
        w.model.codeEdited(QStringLiteral("654321"));
        QTRY_COMPARE(w.nav.moves, QStringList{"post-login"});
        QCOMPARE(w.stack.stored(QStringLiteral("user_id")), u"u-approve");
        QVERIFY(
            recorded(m_standIn, 0, QStringLiteral("/auth/login/device-approval/email")).empty());
    }

    // A send failure that leaves the screen busy or hides the service's text.
    void sendFailureShowsTheMessage()
    {
        // Two approvers keep the model from asking for the e-mail by itself, so the failure comes
        // from the explicit sendCode alone.
        Waiting w(m_standIn, waitingArgs(QStringLiteral("apt_unknown"), 2, true));
        w.model.sendCode();
        QVERIFY(w.model.isBusy());
        QTRY_VERIFY(!w.model.isBusy());
        QCOMPARE(w.model.error(), u"Unknown approval");
        QVERIFY(!w.model.codeMode());
        QVERIFY(w.snacks.isEmpty());
    }

    // An answer sent without an id, a result shown on failure, or a close to a missing route.
    void requestScreen()
    {
        AuthStack stack(m_standIn);
        const auto session = test::session(m_standIn, 0, QStringLiteral("u-demo"));
        // The session is saved before any model is opened, so the answers below are sent with
        // tokens of u-demo in the vault.
        stack.vault.service.saveTokens(session.first, session.second);
        const QString approval = newApproval(m_standIn);
        Q_UNUSED(approval);
        const Json approvals =
            m_standIn.call(0, "GET", QStringLiteral("/__control/auth/approvals")).body;
        // The last entry of the list is taken as the approval just created, and its id differs
        // from the token the waiting side uses.
        const QString id = stringAt(approvals.back(), "id").value_or(QString());

        // Only the remote source is filled in; the other services stay unset for these models.
        // Each log is declared before its model, so it is destroyed after it.
        const auto open = [&](const QString &approvalId, NavigationLog &nav,
                              DeviceApprovalRequestModel &model) {
            SignInServices services;
            AuthRemoteDataSource *remote = &stack.remote;
            services.remote = [remote]() -> AuthRemoteDataSource & { return *remote; };
            model.attach(services, nav.navigation(),
                         {{QStringLiteral("approvalId"), approvalId},
                          {QStringLiteral("deviceInfo"), QString()},
                          {QStringLiteral("ip"), QStringLiteral("10.0.0.1")},
                          {QStringLiteral("location"), QString()}});
        };

        NavigationLog emptyNav;
        DeviceApprovalRequestModel empty;
        open(QString(), emptyNav, empty);
        QVERIFY(!empty.canAnswer());
        // Without an id there is nothing to answer, so approve returns without starting a request.
        empty.approve();
        QVERIFY(!empty.isBusy());

        NavigationLog missingNav;
        DeviceApprovalRequestModel missing;
        // The slashes in this id would change the request path if sent as they are; the %2F check
        // at the end looks for their encoded form.
        open(QStringLiteral("apr-../../x"), missingNav, missing);
        missing.reject();
        QTRY_VERIFY(!missing.error().isEmpty());
        QVERIFY(missing.result().isEmpty());
        // After a failure the user may answer again, whereas a request under way blocks a second
        // answer.
        QVERIFY(missing.canAnswer());

        NavigationLog nav;
        DeviceApprovalRequestModel model;
        open(id, nav, model);
        model.approve();
        QVERIFY(!model.canAnswer());
        QTRY_COMPARE(model.result(), u"Sign-in allowed");
        const Json after =
            m_standIn.call(0, "GET", QStringLiteral("/__control/auth/approvals")).body;
        QCOMPARE(stringAt(after.back(), "status"), u"approved");
        // With nothing to pop, close goes to the messenger; once poppable is set, the same call
        // pops.
        model.close();
        nav.poppable = true;
        model.close();
        QCOMPARE(nav.moves, (QStringList{"go /dashboard/messenger", "pop"}));
        bool encoded = false;
        for (const Json &r : m_standIn.requests(0))
            encoded = encoded || stringAt(r, "path").value_or(QString()).contains(u"%2F");
        QVERIFY(encoded);
    }
};

ORVEL_TEST(TstDeviceApprovalModels)
#include "tst_device_approval_models.moc"
