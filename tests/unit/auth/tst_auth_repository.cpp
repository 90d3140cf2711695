#include "features/auth/data/token_subject.h"
#include "unit/auth/auth_test_support.h"

#include "support/test_registry.h"

#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {
const QString kEmail = QStringLiteral("demo@orvel.test");
const QString kPassword = QStringLiteral("demo-pass");
} // namespace

class TstAuthRepository : public QObject
{
    Q_OBJECT

    StandIn m_standIn;

    // Gathers the "body" of each request recorded for the path, in recorded order. With no such
    // request the array is empty, and a caller's at(0) then throws instead of comparing against
    // nothing.
    Json recordedBodies(const QString &path) const
    {
        Json bodies = Json::array();
        for (const Json &r : recorded(m_standIn, 0, path))
            bodies.push_back(r.at("body"));
        return bodies;
    }

private slots:
    // Runs once before the tests. When this check fails, Qt Test runs none of them, so no test
    // meets a service that is not there.
    void initTestCase() { QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error())); }
    // Qt Test calls this before each data row too, so an answer scripted or a request recorded by
    // one row does not reach the next.
    void init() { m_standIn.reset(0); }

    // A login that keeps the tokens but not the user id (or the wrong one): the messenger
    // would then connect as nobody, or as the previous account.
    void loginStoresTokensAndUserId()
    {
        AuthStack s(m_standIn);
        QCOMPARE(outcomeNow(s.repository.login(kEmail, kPassword)), u"tokens");
        // A missing token becomes an empty text here, so the comparison below fails cleanly
        // instead of reading an empty optional.
        const QString access = s.stored(SecureStorageService::kAccessToken).value_or(QString());
        QCOMPARE(userIdFromAccessToken(access).value_or(QString()), u"u-demo");
        QVERIFY(!s.stored(SecureStorageService::kRefreshToken).value_or(QString()).isEmpty());
        QCOMPARE(s.stored(SecureStorageService::kUserId).value_or(QString()), u"u-demo");
        const Json bodies = recordedBodies(QStringLiteral("/auth/login"));
        // The whole body is compared, so an additional field in the login request fails as surely
        // as a missing one.
        QCOMPARE(dumpJson(bodies.at(0)),
                 dumpJson(Json{{"email", "demo@orvel.test"}, {"password", "demo-pass"}}));
    }

    // The login answer's step read wrongly: a default taken where the answer is mistyped, the
    // server's e-mail used instead of the typed one, or something stored on a step.
    void loginSteps_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("outcome");
        // The answer carries a different address, x@else, so the expected text shows which of the
        // two was kept.
        QTest::newRow("2fa keeps the typed e-mail")
            << QByteArray(R"({"next":"2fa","challengeToken":"ch-1","email":"x@else"})")
            << "2fa:demo@orvel.test:ch-1";
        // After the token come approver count, e-mail availability and lifetime. Absent fields
        // give 0, false and 600.
        QTest::newRow("approval with defaults")
            << QByteArray(R"({"next":"device_approval","approvalToken":"apt"})")
            << "approval:apt:0:false:600";
        QTest::newRow("approval with nulls")
            << QByteArray(R"({"next":"device_approval","approvalToken":"apt","approverCount":null,)"
                          R"("emailAvailable":null,"expiresIn":null})")
            << "approval:apt:0:false:600";
        // Fractions are dropped, not rounded: 2.9 gives 2 and 120.7 gives 120.
        QTest::newRow("approver count cut toward zero")
            << QByteArray(R"({"next":"device_approval","approvalToken":"apt","approverCount":2.9,)"
                          R"("emailAvailable":true,"expiresIn":120.7})")
            << "approval:apt:2:true:120";
        // The text "600" equals the default in digits, yet the answer is refused: defaults stand
        // in for absent or null fields, not for mistyped ones.
        QTest::newRow("expiresIn as text")
            << QByteArray(R"({"next":"device_approval","approvalToken":"apt","expiresIn":"600"})")
            << "format";
        QTest::newRow("emailAvailable as text")
            << QByteArray(
                   R"({"next":"device_approval","approvalToken":"apt","emailAvailable":"yes"})")
            << "format";
        QTest::newRow("approval without token")
            << QByteArray(R"({"next":"device_approval"})") << "format";
        QTest::newRow("challenge not a text")
            << QByteArray(R"({"next":"2fa","challengeToken":7})") << "format";
        // Tokens are present in this answer, but an unknown step must win over them: the outcome
        // names the step, and loginSteps() checks that neither token was stored.
        QTest::newRow("unknown step")
            << QByteArray(R"({"next":"passkey","accessToken":"a.b.c","refreshToken":"r"})")
            << "unsupported:This version of the app does not know the sign-in step "
               "\"passkey\". Update the app to continue.";
        QTest::newRow("next a number") << QByteArray(R"({"next":2})") << "format";
        // With no "next" the answer is read as a token answer, and the lack of a refresh token
        // makes the whole of it invalid. The access token alone must not be stored.
        QTest::newRow("tokens missing") << QByteArray(R"({"accessToken":"a.b.c"})") << "format";
    }
    void loginSteps()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, outcome);
        AuthStack s(m_standIn);
        // Despite its name, fail() is given status 200 here, so the login sees a successful
        // response with the row's body. The row's text must be valid JSON, because the parse
        // result is dereferenced unchecked.
        m_standIn.fail(0, 200, *parseJson(answer), 1, QStringLiteral("/auth/login"));
        QCOMPARE(outcomeNow(s.repository.login(kEmail, kPassword)), outcome);
        // These checks hold for every row, so a row whose outcome is "tokens" does not belong in
        // this table.
        QVERIFY(!s.stored(SecureStorageService::kAccessToken));
        QVERIFY(!s.stored(SecureStorageService::kRefreshToken));
        QVERIFY(!s.stored(SecureStorageService::kUserId));
    }

    // The demo accounts' real steps, and a two-factor answer that turns into a device
    // approval (or names "2fa" again, which is read as a token answer).
    void twoFactorAnswers()
    {
        AuthStack s(m_standIn);
        const QString twofa =
            outcomeNow(s.repository.login(QStringLiteral("twofa-approve@orvel.test"), kPassword));
        QVERIFY2(twofa.startsWith(u"2fa:twofa-approve@orvel.test:"), qPrintable(twofa));
        // Takes everything from the third field to the end, so a challenge with colons in it would
        // stay whole: "2fa:a@b:x:y" gives "x:y".
        const QString challenge = twofa.section(u':', 2);
        // The same challenge is used again below, so a wrong code must not use it up.
        QCOMPARE(outcomeNow(s.repository.verify2FA(challenge, QStringLiteral("000000"))),
                 u"api:Invalid code");
        const QString approval =
            outcomeNow(s.repository.verify2FA(challenge, QStringLiteral("123456")));
        QVERIFY2(approval.startsWith(u"approval:apt_") && approval.endsWith(u":2:true:600"),
                 qPrintable(approval));

        // The scripted answer names a step but holds no tokens. Read as a token answer it is
        // malformed, hence "format" and not another "2fa:" outcome.
        m_standIn.fail(0, 200, Json{{"next", "2fa"}}, 1, QStringLiteral("/auth/login/2fa"));
        QCOMPARE(outcomeNow(s.repository.verify2FA(challenge, QStringLiteral("123456"))),
                 u"format");
        QVERIFY(!s.stored(SecureStorageService::kAccessToken));
    }

    // A token whose "sub" cannot be read leaving the previous account's id in place; a
    // payload without padding not decoding.
    void userIdOfTokenShapes_data()
    {
        QTest::addColumn<QString>("accessToken");
        QTest::addColumn<QString>("userId"); // empty: "user_id" deleted
        // The payload is 13 bytes, which base64 turns into 18 characters plus "==". Without the
        // padding the length is no multiple of four, and the decoder has to accept that.
        QTest::newRow("no padding") << tokenWith(R"({"sub":"u-7"})") << "u-7";
        QTest::newRow("padding kept") << tokenWith(R"({"sub":"u-78"})", true) << "u-78";
        QTest::newRow("two parts") << "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1LTcifQ"
                                   << "";
        // The first three parts are those of the "no padding" row, which does yield an id, so the
        // extra part alone is what rules this token out.
        QTest::newRow("four parts") << tokenWith(R"({"sub":"u-7"})") + ".x"
                                    << "";
        QTest::newRow("payload not json") << tokenWith("sub=u-7") << "";
        QTest::newRow("payload not base64") << "a.*&^%.c"
                                            << "";
        QTest::newRow("sub a number") << tokenWith(R"({"sub":7})") << "";
    }
    void userIdOfTokenShapes()
    {
        QFETCH(QString, accessToken);
        QFETCH(QString, userId);
        AuthStack s(m_standIn);
        // Puts another account's id in place first. Without it, the rows expecting an empty id
        // would pass even if the login never touched the stored one.
        s.vault.service.saveUserId(QStringLiteral("previous-user"));
        const Json answer{{"accessToken", toStd(accessToken)}, {"refreshToken", "rt-1"}};
        m_standIn.fail(0, 200, answer, 1, QStringLiteral("/auth/login"));
        // An unreadable id does not fail the login: the outcome is still "tokens" and both tokens
        // are kept, whatever their shape.
        QCOMPARE(outcomeNow(s.repository.login(kEmail, kPassword)), u"tokens");
        QCOMPARE(s.stored(SecureStorageService::kAccessToken), accessToken);
        QCOMPARE(s.stored(SecureStorageService::kRefreshToken), u"rt-1");
        QCOMPARE(s.stored(SecureStorageService::kUserId).value_or(QString()), userId);
    }

    // Registration sending null names or an empty username the service would store.
    void registrationBody_data()
    {
        QTest::addColumn<QString>("firstName"); // "-": not given
        QTest::addColumn<QString>("lastName");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QByteArray>("body");
        // The username is given but empty, unlike the names marked "-", and the body must leave it
        // out all the same.
        QTest::newRow("bare") << "-"
                              << "-"
                              << ""
                              << QByteArray(R"({"email":"new@orvel.test","password":"pw-1"})");
        QTest::newRow("all") << "Ann"
                             << "Lee"
                             << "ann"
                             << QByteArray(
                                    R"({"email":"new@orvel.test","password":"pw-1",)"
                                    R"("firstName":"Ann","lastName":"Lee","username":"ann"})");
        // An empty first name is sent as "", while the empty username in the "bare" row is
        // dropped. The two fields follow different rules.
        QTest::newRow("empty names kept")
            << ""
            << "-"
            << "-" << QByteArray(R"({"email":"new@orvel.test","password":"pw-1","firstName":""})");
    }
    void registrationBody()
    {
        QFETCH(QString, firstName);
        QFETCH(QString, lastName);
        QFETCH(QString, username);
        QFETCH(QByteArray, body);
        // Turns the "-" marker into "not given". An empty text remains a given value, which is how
        // the rows tell the two apart.
        const auto given = [](const QString &v) {
            return v == u"-" ? std::nullopt : std::optional<QString>(v);
        };
        AuthStack s(m_standIn);
        QCOMPARE(outcomeNow(s.repository.registerAccount(QStringLiteral("new@orvel.test"),
                                                         QStringLiteral("pw-1"), given(firstName),
                                                         given(lastName), given(username))),
                 u"tokens");
        // The expected text goes through the same parse and dump as the recorded body, so spacing
        // in the row does not matter.
        QCOMPARE(dumpJson(recordedBodies(QStringLiteral("/auth/register")).at(0)),
                 dumpJson(*parseJson(body)));
        QVERIFY(s.stored(SecureStorageService::kUserId).value_or(QString()).startsWith(u"u-"));
    }

    // An id from outside reaching another route, or an empty one sending a request at all.
    void idsArePathSegments()
    {
        AuthStack s(m_standIn);
        QCOMPARE(outcomeNow(s.repository.login(kEmail, kPassword)), u"tokens");
        // Drops the login's own request, so the count of one below covers the approval call alone.
        m_standIn.clearRequests(0);
        // The answer is of no interest, only the path that was requested.
        const auto approve = finish(s.remote.approveDevice(QStringLiteral("a/../b?x=1")));
        Q_UNUSED(approve);
        const Json all = m_standIn.requests(0);
        QCOMPARE(all.size(), size_t(1));
        // The slashes, the question mark and the equals sign are all escaped, so the id stays one
        // segment between "approvals" and "approve" and cannot add a query.
        QCOMPARE(toQString(all.at(0).at("path").get<std::string>()),
                 u"/auth/devices/approvals/a%2F..%2Fb%3Fx%3D1/approve");

        // Dots are not changed by percent-encoding, so "." and ".." would still act as path steps
        // in a URL. They are refused before sending, as is the empty id: three ids through three
        // calls leave zero requests.
        m_standIn.clearRequests(0);
        for (const QString &bad : {QString(), QStringLiteral(".."), QStringLiteral(".")}) {
            QVERIFY(!finish(s.remote.revokeTrustedDevice(bad)));
            QVERIFY(!finish(s.remote.approveDevice(bad)));
            QVERIFY(!finish(s.remote.rejectDevice(bad)));
        }
        QCOMPARE(m_standIn.requests(0).size(), size_t(0));

        // The trusted-device list arrives as the service's list.
        const auto devices = finish(s.remote.listTrustedDevices());
        QVERIFY(devices.value && devices.value->is_array());
        QCOMPARE(devices.value->size(), size_t(2));
    }

    // Password reset and e-mail confirmation answers read wrongly.
    void resetAndConfirmation()
    {
        AuthStack s(m_standIn);
        const auto token = finish(s.repository.verifyPasswordResetCode(
            QStringLiteral("111111"), QStringLiteral("demo@orvel.test")));
        // Also guards the dereference of token.value in the reset below, since a failed check
        // leaves the test.
        QVERIFY(token.value && token.value->startsWith(u"rst_"));
        const auto wrong = finish(s.repository.verifyPasswordResetCode(
            QStringLiteral("000000"), QStringLiteral("demo@orvel.test")));
        QCOMPARE(wrong.apiError ? wrong.apiError->message() : QString(), u"Invalid code");
        QVERIFY(finish(s.repository.resetPassword(QStringLiteral("pw-2"), *token.value)));
        // Signing in with the new password shows that the reset took effect, beyond the call
        // merely reporting success.
        QCOMPARE(outcomeNow(s.repository.login(kEmail, QStringLiteral("pw-2"))), u"tokens");
        const auto sent = finish(s.repository.sendEmailVerification());
        QVERIFY(sent.value);
        // The fallback is false, so an answer without the field fails the check.
        QCOMPARE(sent.value->value("alreadyVerified", false), true);
    }

    // A sign-out whose request ends (its time limit, or aborted) after the repository and its
    // clean-up are gone, as at a registry reset: it ran the freed clean-up's steps.
    void logoutEndingAfterTheRepository_data()
    {
        QTest::addColumn<bool>("aborted");
        QTest::newRow("time limit") << false;
        QTest::newRow("aborted") << true;
    }
    void logoutEndingAfterTheRepository()
    {
        QFETCH(bool, aborted);
        AuthStack s(m_standIn);
        s.vault.service.saveTokens(QStringLiteral("access-1"), QStringLiteral("refresh-1"));
        // Held by pointer so that it can be destroyed while the sign-out is still waiting.
        auto cleanup = std::make_unique<SignOutCleanup>();
        bool ran = false;
        cleanup->addSync(QStringLiteral("tokens"), [&] {
            ran = true;
            s.vault.service.clearTokens();
        });
        // The clock belongs to the stack, which outlives the repository, and lets the test reach
        // the time limit without real waiting.
        auto repository = std::make_unique<AuthRepositoryImpl>(s.remote, s.vault.service,
                                                               *cleanup, &s.logoutClock);
        m_standIn.hang(0, 1, QStringLiteral("/auth/logout"));
        // The task is passed as a parameter, not captured. The lambda object dies at the end of
        // this statement, so a capture would dangle once the coroutine resumed, while parameters
        // live in the coroutine's own frame.
        const auto out = start([](QCoro::Task<> logout) -> QCoro::Task<bool> {
            co_await std::move(logout);
            co_return true;
        }(repository->logout()));
        // The sign-out must be waiting on the service before anything is destroyed, otherwise the
        // test would not reach the case it is about.
        QTRY_COMPARE(recorded(m_standIn, 0, QStringLiteral("/auth/logout")).size(), size_t(1));
        // The repository goes first because it was built on the clean-up.
        repository.reset();
        cleanup.reset();
        if (aborted)
            s.api.dio->rawClient().close();
        else
            s.logoutClock.advance(AuthRepositoryImpl::kLogoutTimeoutMs);
        // The sign-out still has to finish, even with its owner gone.
        QVERIFY(out->wait());
        QVERIFY(!ran);
        // The token survives because the clean-up step is what would have cleared it, and that
        // step must not run here.
        QCOMPARE(s.stored(SecureStorageService::kAccessToken).value_or(QString()), u"access-1");
    }
};

ORVEL_TEST(TstAuthRepository)
#include "tst_auth_repository.moc"
