/*
 * Checks which locations a signed-in, signed-out or locked user may reach, and where that user
 * lands after signing in or unlocking. A case fills the store, the parked request slot and the
 * lock of one Access, then runs the global redirect, the lock or postLoginNavigate against them.
 * The redirect answers with a new location or nothing; on the way it may park an OAuth request in
 * the store or leave a held location in the lock. postLoginNavigate picks up both, with the held
 * location first. Its cases also use a live Router and, for mailbox look-ups, a local test server
 * that records requests.
 */
#include "core/router/access_rules.h"
#include "app/app_routes.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "features/auth/presentation/post_login.h"
#include "features/mail/data/mail_remote_data_source.h"
#include "features/mail/domain/mail_entities.h"
#include "features/mail/presentation/mail_bloc.h"
#include "features/oauth/oauth_repository.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// Runs one redirect to its end. An empty optional means the navigation goes ahead, a value names
// the location to go to instead. A task that never finishes leaves no answer to return, so qFatal
// ends the whole run.
std::optional<QString> redirectOf(const GlobalRedirect &redirect, const QString &location,
                                  bool push = false)
{
    const Location parsed = Location::parse(location);
    // The two members before the push flag stay value-initialised, so the calls differ only in
    // location and push.
    const NavigationState state{parsed, parsed.path(), {}, {}, push};
    const auto outcome = finish(redirect(state));
    if (!outcome.done)
        qFatal("redirect did not finish");
    return *outcome.value;
}

// The real route table with an empty redirect. The Router in the navigation cases therefore goes
// wherever it is told, and a wrong final location comes from postLoginNavigate and not from the
// access rules.
RouterConfig accessPlainConfig()
{
    AppRouteDeps deps;
    // Static because the returned configuration keeps lambdas that hand out its address long after
    // this function has ended. Both lent holders may be the same object here, as these cases do
    // not tell them apart.
    static QObject holder;
    deps.makeOAuthAuthorizeBloc = [] { return std::make_unique<QObject>(); };
    deps.messengerBloc = [] { return &holder; };
    deps.globalBalanceBloc = [] { return &holder; };
    return appRouterConfig(deps, {}, [](const QString &) { return QUrl(); });
}

// For tasks without a value. The result belongs in QVERIFY, and the task is moved in, so it can be
// waited for only once.
bool waitFor(QCoro::Task<> task, int timeoutMs = 15000)
{
    return finish(std::move(task), timeoutMs);
}

// The store, the parked OAuth request and the lock of one signed-in or signed-out user.
struct Access
{
    TokenVault vault;
    FakeClock clock;
    // Built from the store and the clock, so both must stay declared above it: members are
    // initialised in the order of declaration. Moving the fake clock later changes the age this
    // object computes for an entry.
    OAuthPendingRequest pending{SecureStorageOAuthPending(vault.service), clock};
    SessionLock lock;

    // The lambdas keep this and the address of lock, so the Access has to outlive the returned
    // redirect and must not be moved. The token is looked up when the rule asks for it, not when
    // the redirect is built.
    GlobalRedirect redirect()
    {
        AccessRuleDeps deps;
        deps.hasRefreshToken = [this] { return vault.service.hasRefreshToken(); };
        deps.savePendingOAuth = [this](const QString &l) { pending.save(l); };
        deps.lock = &lock;
        return makeGlobalRedirect(std::move(deps));
    }
    // Reads the raw entry without emptying it. consume() would clear the slot and so hide whether
    // something had been left there.
    std::optional<QString> slot() const
    {
        return vault.service.read(SecureStorageService::kOAuthPending);
    }
};

} // namespace

class TstAccessRules : public QObject
{
    Q_OBJECT

    StandIn m_standIn;

private slots:
    void initTestCase() { QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error())); }
    // QTest calls this before every data row as well. The look-up counts in postLoginNavigation
    // are exact, so requests recorded for an earlier row must not carry over.
    void init() { m_standIn.reset(0); }

    // A public location sent to sign-in, a private one let through without a token, a
    // signed-in user sent away from a public page, or a locked session reaching a private
    // page (or setting up a new PIN).
    void redirectTable_data()
    {
        QTest::addColumn<QString>("session"); // "out", "in", "pin", "biometric"
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("expected"); // empty: goes ahead

        // The row name is made of session and location, so a pair should appear only once in the
        // table.
        const auto row = [](const char *session, const char *location, const char *expected) {
            QTest::addRow("%s %s", session, location)
                << QString::fromLatin1(session) << QString::fromLatin1(location)
                << QString::fromLatin1(expected);
        };
        // Open without a token. The voice page is open for a publicCode, even an empty one, and
        // for incoming=1.
        for (const char *open :
             {"/auth/login?next=x", "/auth/register", "/auth/2fa", "/splash", "/splashscreen",
              "/onboarding", "/auth/forgot-password", "/auth/pin-entry", "/auth/pin-setup",
              "/auth/device-approval", "/room/AB12",
              "/dashboard/voice?publicCode=", "/dashboard/voice?incoming=1"})
            row("out", open, "");
        // Closed without a token. "incoming" has to be exactly 1, so 0 and true do not open the
        // voice page. "/auth/device-approval" is public, but neither the longer name nor a path
        // below it is, and an unknown location is closed too.
        for (const char *closed : {"/dashboard/voice?incoming=0", "/dashboard/voice?room=r1",
                                   "/dashboard/voice?incoming=true", "/invite?token=t1",
                                   "/dashboard/messenger", "/auth/device-approval-request",
                                   "/auth/device-approval/x", "/group-call/g1", "/nowhere"})
            row("out", closed, "/auth/login");
        // With a token and no lock nothing is redirected, not even the sign-in page.
        row("in", "/dashboard/messenger/c1", "");
        row("in", "/auth/login", "");
        row("in", "/oauth/authorize?client_id=c1", "");
        row("in", "/auth/pin-setup", "");
        // A PIN lock answers with "/auth/pin-entry" for private pages. That page itself has to go
        // ahead, or the redirect would send the user to it again and again.
        row("pin", "/dashboard/messenger/c1", "/auth/pin-entry");
        row("pin", "/oauth/authorize?client_id=c1", "/auth/pin-entry");
        row("pin", "/auth/pin-setup", "/auth/pin-entry");
        row("pin", "/auth/pin-entry", "");
        row("pin", "/auth/login", "");
        row("pin", "/room/AB12", "");
        // A lock without a PIN has no code to ask for, so it leads to the sign-in page.
        row("biometric", "/dashboard/messenger/c1", "/auth/login");
    }
    void redirectTable()
    {
        QFETCH(QString, session);
        QFETCH(QString, location);
        QFETCH(QString, expected);
        Access access;
        if (session != u"out")
            access.vault.service.saveTokens(QStringLiteral("a1"), QStringLiteral("r1"));
        // The argument tells the kind of lock: true for "pin", false for "biometric". Both kinds
        // come with the tokens saved above.
        if (session == u"pin" || session == u"biometric")
            access.lock.lock(session == u"pin");
        const std::optional<QString> answer = redirectOf(access.redirect(), location);
        // value_or folds "no redirect" into the empty string, which is how the table writes "goes
        // ahead".
        QCOMPARE(answer.value_or(QString()), expected);
        // The OAuth rows have a token, so they leave the slot empty as well: a request is parked
        // when the user is signed out, while a locked session holds the location in its lock.
        QVERIFY(!access.slot()); // only "/oauth/authorize" is parked
    }

    // A locked session that forgets where the user wanted to go, keeps the first instead of
    // the latest location, loses the push flag, or holds public pages too.
    void lockHoldsTheLatestLocation()
    {
        Access access;
        access.vault.service.saveTokens(QStringLiteral("a1"), QStringLiteral("r1"));
        access.lock.lock(true);
        const GlobalRedirect redirect = access.redirect();
        // The calendar is held first and the invite then replaces it along with its push flag. The
        // public room goes ahead and must leave the held invite alone, so the invite with push =
        // true is what remains.
        redirectOf(redirect, QStringLiteral("/dashboard/calendar"));
        redirectOf(redirect, QStringLiteral("/chat-invite/k7"), true);
        redirectOf(redirect, QStringLiteral("/room/AB12"));
        QVERIFY(access.lock.takeHeld() ==
                (SessionLock::Held{QStringLiteral("/chat-invite/k7"), true}));
        // Taking the location clears it, so one unlock cannot send the user there twice.
        QVERIFY(!access.lock.takeHeld());
    }

    // The lock computed at start: locked without a token, unlocked with the PIN on, or the
    // biometric-only lock sent to the PIN screen.
    void lockStartState_data()
    {
        QTest::addColumn<bool>("token");
        QTest::addColumn<bool>("pin");
        QTest::addColumn<bool>("biometric");
        QTest::addColumn<QString>("expected"); // empty: unlocked
        // Both switches are on here, yet the session starts unlocked: the token decides first
        // whether there is anything to lock.
        QTest::newRow("no token, pin on") << false << true << true << QString();
        QTest::newRow("token, nothing on") << true << false << false << QString();
        QTest::newRow("token, pin") << true << true << false << QStringLiteral("/auth/pin-entry");
        QTest::newRow("token, biometric") << true << false << true << QStringLiteral("/auth/login");
    }
    void lockStartState()
    {
        QFETCH(bool, token);
        QFETCH(bool, pin);
        QFETCH(bool, biometric);
        QFETCH(QString, expected);
        Access access;
        if (token)
            access.vault.service.saveTokens(QStringLiteral("a1"), QStringLiteral("r1"));
        if (pin)
            access.vault.service.setPinEnabled();
        access.vault.service.setBiometricEnabled(biometric);
        // Held before evaluate() on purpose. The last check expects it gone in every row, locked
        // or not, so a location from an earlier session cannot turn up after the next unlock.
        access.lock.hold(QStringLiteral("/old"), false);
        access.lock.evaluate(access.vault.service);
        QCOMPARE(access.lock.isLocked(), !expected.isEmpty());
        // The unlock location is compared for locked rows only; an empty expected value stands for
        // "unlocked" and is no location.
        if (!expected.isEmpty())
            QCOMPARE(access.lock.unlockLocation(), expected);
        QVERIFY(!access.lock.hasHeld());
    }

    // An OAuth request before sign-in that is not parked, parked without its query, or a
    // failing token check or save that lets the user through.
    void oauthRequestParkedBeforeSignIn()
    {
        Access access;
        const QString request = QStringLiteral("/oauth/authorize?client_id=c1&state=s1");
        QCOMPARE(redirectOf(access.redirect(), request), QStringLiteral("/auth/login"));
        // The whole request comes back, so client_id and state survive the detour through sign-in.
        QCOMPARE(access.pending.consume(), request);

        AccessRuleDeps failing;
        // The return type is spelled out because a body that only throws would be deduced as void.
        // A token check that throws has to count as signed out, and a failed save must not keep
        // the user from the sign-in page.
        failing.hasRefreshToken = []() -> bool { throw std::runtime_error("store closed"); };
        failing.savePendingOAuth = [](const QString &) { throw std::runtime_error("disk full"); };
        QCOMPARE(redirectOf(makeGlobalRedirect(failing), request), QStringLiteral("/auth/login"));
        QCOMPARE(redirectOf(makeGlobalRedirect(failing), QStringLiteral("/dashboard/notes")),
                 QStringLiteral("/auth/login"));
    }

    // A parked request taken when 300 s old or from the future, refused just under the limit,
    // a malformed entry that fails the call, or a slot left filled after reading.
    void consumeByAge_data()
    {
        QTest::addColumn<qint64>("afterMs");
        QTest::addColumn<QString>("raw"); // written as it is instead of save() when not empty
        QTest::addColumn<bool>("taken");
        QTest::newRow("0 s") << qint64(0) << QString() << true;
        // The limit is exclusive: at 299999 ms the request is still taken, at 300000 ms it is
        // refused. A clock one second behind the saved time is refused too.
        QTest::newRow("299.999 s") << qint64(299999) << QString() << true;
        QTest::newRow("300 s") << qint64(300000) << QString() << false;
        QTest::newRow("future") << qint64(-1000) << QString() << false;
        QTest::newRow("not JSON") << qint64(0) << QStringLiteral("uri=/oauth") << false;
        QTest::newRow("no savedAt")
            << qint64(0) << QStringLiteral(R"({"uri":"/oauth/authorize"})") << false;
        QTest::newRow("uri not text")
            << qint64(0) << QStringLiteral(R"({"uri":1,"savedAt":"2026-01-05T10:00:00.000"})")
            << false;
        // "-" means that nothing is written at all. It needs a mark of its own because an empty
        // raw value already stands for "use save()".
        QTest::newRow("empty slot") << qint64(0) << QStringLiteral("-") << false;
    }
    void consumeByAge()
    {
        QFETCH(qint64, afterMs);
        QFETCH(QString, raw);
        QFETCH(bool, taken);
        Access access;
        const QString request = QStringLiteral("/oauth/authorize?client_id=c1");
        if (raw.isEmpty())
            access.pending.save(request);
        else if (raw != u"-")
            access.vault.service.write(SecureStorageService::kOAuthPending, raw);
        if (raw.isEmpty()) {
            const Json entry = *parseJson(*access.slot());
            QCOMPARE(stringAt(entry, "uri").value_or(QString()), request);
            // Local time, without a zone.
            QVERIFY(!stringAt(entry, "savedAt")->endsWith(u'Z'));
        }
        // Moved after the save, so savedAt stays behind by afterMs. With 300000 the entry is
        // exactly 300 s old when consume() looks at it.
        access.clock.setNow(access.clock.nowUtc().addMSecs(afterMs));
        const std::optional<QString> got = access.pending.consume();
        QCOMPARE(got.has_value(), taken);
        if (taken)
            QCOMPARE(*got, request);
        // Holds for refused and malformed entries as well: consume() empties the slot whatever it
        // finds, so a bad entry does not come back at the next sign-in.
        QVERIFY(!access.slot());
    }

    // Consent parameters read encoded, "+" kept instead of a space, or a missing default.
    void authorizeParamsFromUri()
    {
        // "%20" and "+" both become a space, while "%26" is decoded only after the query is split,
        // so state is the single value "a&b".
        const auto p = OAuthAuthorizeParams::fromUri(QUrl(QStringLiteral(
            "/oauth/authorize?client_id=c%201&scope=openid+profile&state=a%26b&nonce=")));
        QCOMPARE(p.clientId, u"c 1");
        QCOMPARE(p.scope, u"openid profile");
        QCOMPARE(p.state, std::optional<QString>(QStringLiteral("a&b")));
        // "nonce=" is present but empty, which differs from absent: it gives an optional holding
        // an empty string, whereas the missing code challenge gives no value.
        QCOMPARE(p.nonce, std::optional<QString>(QString()));
        QCOMPARE(p.redirectUri, QString());
        QCOMPARE(p.responseType, u"code");
        QVERIFY(!p.codeChallenge && !p.codeChallengeMethod);
    }

    // Post-login navigation landing in the wrong place, looking the mailbox up when it need
    // not, sending a user with a server error or no network to set up a mailbox, or setting
    // the confirmed flag without a mailbox.
    void postLoginNavigation_data()
    {
        QTest::addColumn<QString>("setup"); // flags and the pending request
        QTest::addColumn<QString>("mail");  // "200", "404", "500", "closed"
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("lookedUp");
        QTest::addColumn<bool>("confirmedAfter");
        // Onboarding has not been seen in this row, yet the parked request wins. The rows follow
        // the order of the decisions: parked request, onboarding, the two mail flags, then the
        // look-up.
        QTest::newRow("oauth first") << "oauth"
                                     << "200"
                                     << "/oauth/authorize?client_id=c1&state=s1" << false << false;
        QTest::newRow("onboarding") << ""
                                    << "200"
                                    << "/onboarding" << false << false;
        // The server would answer 404 here, which would lead to "/mail-setup". The flag has to
        // settle the matter before any request is made, and the same goes for the confirmed row.
        QTest::newRow("dismissed") << "seen dismissed"
                                   << "404"
                                   << "/dashboard/messenger" << false << false;
        QTest::newRow("confirmed") << "seen confirmed"
                                   << "404"
                                   << "/dashboard/messenger" << false << true;
        QTest::newRow("mailbox") << "seen"
                                 << "200"
                                 << "/dashboard/messenger" << true << true;
        // Of the failing answers only a 404 says that there is no mailbox. After a 500 or a
        // refused connection that stays unknown, so the user goes on to the messenger and the
        // confirmed flag stays off.
        QTest::newRow("no mailbox") << "seen"
                                    << "404"
                                    << "/mail-setup" << true << false;
        QTest::newRow("server error") << "seen"
                                      << "500"
                                      << "/dashboard/messenger" << true << false;
        // lookedUp is false because the request goes to an address that refuses connections, so
        // the test server records nothing.
        QTest::newRow("closed port") << "seen"
                                     << "closed"
                                     << "/dashboard/messenger" << false << false;
    }
    void postLoginNavigation()
    {
        QFETCH(QString, setup);
        QFETCH(QString, mail);
        QFETCH(QString, expected);
        QFETCH(bool, lookedUp);
        QFETCH(bool, confirmedAfter);
        Access access;
        const auto [accessToken, refreshToken] = session(m_standIn, 0, QStringLiteral("u1"));
        access.vault.service.saveTokens(accessToken, refreshToken);
        if (setup.contains(u"seen"))
            access.vault.service.setOnboardingSeen();
        if (setup.contains(u"dismissed"))
            access.vault.service.setMailSetupDismissed();
        if (setup.contains(u"confirmed"))
            access.vault.service.setMailSetupConfirmed();
        if (setup.contains(u"oauth"))
            access.pending.save(QStringLiteral("/oauth/authorize?client_id=c1&state=s1"));
        // A 404 needs no preparation: without an account set here the server has no mailbox to
        // report for u1.
        if (mail == u"200")
            control(m_standIn, 0, QStringLiteral("/mail/account"), Json{{"userId", "u1"}});
        if (mail == u"500")
            m_standIn.fail(0, 500, Json{{"error", "boom"}}, 1, QStringLiteral("/mail/account"));

        ApiStack api({mail == u"closed" ? refusingAddress() : candidate(m_standIn, 0)},
                     access.vault.service);
        MailRemoteDataSource remote(*api.dio);
        MailRepositoryImpl repository(remote);
        Router router(accessPlainConfig());
        // Starting from a page that no row expects makes every arrival a real move.
        router.go(QStringLiteral("/splash"));
        QTRY_COMPARE(router.location(), u"/splash");
        QObject caller;
        QVERIFY(waitFor(postLoginNavigate(
            router, &caller,
            PostLoginDeps{access.vault.service, access.pending,
                          [&]() -> IMailRepository & { return repository; }, access.lock})));
        QTRY_COMPARE(router.location(), expected);
        QCOMPARE(recorded(m_standIn, 0, QStringLiteral("/mail/account")).size(),
                 qsizetype(lookedUp ? 1 : 0));
        QCOMPARE(access.vault.service.isMailSetupConfirmed(), confirmedAfter);
        QVERIFY(!access.slot());
    }

    // A calling screen closed during the mailbox look-up that still gets navigated away.
    void callerClosedDuringLookUp()
    {
        Access access;
        const auto [accessToken, refreshToken] = session(m_standIn, 0, QStringLiteral("u1"));
        access.vault.service.saveTokens(accessToken, refreshToken);
        access.vault.service.setOnboardingSeen();
        control(m_standIn, 0, QStringLiteral("/mail/account"), Json{{"userId", "u1"}});
        // Holds back the answer, which leaves time to close the caller while the request is under
        // way.
        m_standIn.delay(0, 300, 1, QStringLiteral("/mail/account"));
        ApiStack api({candidate(m_standIn, 0)}, access.vault.service);
        MailRemoteDataSource remote(*api.dio);
        MailRepositoryImpl repository(remote);
        Router router(accessPlainConfig());
        router.go(QStringLiteral("/splash"));
        QTRY_COMPARE(router.location(), u"/splash");
        auto caller = std::make_unique<QObject>();
        // Wraps the task so that it yields a bool on completion. The lambda captures nothing and
        // takes the task as a parameter, because the closure is gone after this statement while
        // the coroutine's frame keeps its parameters.
        auto done = start(
            [](QCoro::Task<> t) -> QCoro::Task<bool> {
                co_await std::move(t);
                co_return true;
            }(postLoginNavigate(router, caller.get(),
                                PostLoginDeps{access.vault.service, access.pending,
                                              [&]() -> IMailRepository & { return repository; },
                                              access.lock})));
        // The caller is deleted only once the request has arrived. Closing it earlier would test a
        // caller that was gone before the look-up began.
        QTRY_COMPARE(recorded(m_standIn, 0, QStringLiteral("/mail/account")).size(), qsizetype(1));
        caller.reset();
        QVERIFY(done->wait());
        QCOMPARE(router.location(), u"/splash");
        // The mailbox was found, and that stays true for the user without the screen, so the flag
        // is saved although no navigation follows.
        QVERIFY(access.vault.service.isMailSetupConfirmed());
    }

    // After an unlock, the held location not taken first, the parked OAuth request consumed
    // in its stead, or a pushed location left above the unlock screen.
    void heldLocationAfterUnlock_data()
    {
        QTest::addColumn<bool>("push");
        QTest::newRow("go") << false;
        QTest::newRow("push") << true;
    }
    void heldLocationAfterUnlock()
    {
        QFETCH(bool, push);
        Access access;
        access.vault.service.saveTokens(QStringLiteral("a1"), QStringLiteral("r1"));
        access.pending.save(QStringLiteral("/oauth/authorize?client_id=c1"));
        access.lock.lock(true);
        access.lock.hold(QStringLiteral("/chat-invite/k7"), push);
        Router router(accessPlainConfig());
        router.go(QStringLiteral("/auth/pin-entry"));
        QTRY_COMPARE(router.location(), u"/auth/pin-entry");
        // unlock() has to keep the held location, since postLoginNavigate takes it only
        // afterwards.
        access.lock.unlock();
        QObject caller;
        // The repository factory throws, so reaching the mailbox look-up would show. Onboarding
        // has not been seen either: the held location has to win over that step as well.
        QVERIFY(waitFor(postLoginNavigate(
            router, &caller,
            PostLoginDeps{access.vault.service, access.pending,
                          []() -> IMailRepository & { throw std::runtime_error("no mail"); },
                          access.lock})));
        QTRY_COMPARE(router.location(), u"/chat-invite/k7");
        // The first page is the bottom of the stack. A pushed invite has the shell beneath it, so
        // back leads into the app; with go the invite is the bottom page. The PIN screen is at the
        // bottom in neither case.
        QCOMPARE(router.rootStack()->pages().first()->screen(),
                 push ? QStringLiteral("DesktopShell") : QStringLiteral("ChatInviteScreen"));
        QVERIFY(access.slot()); // the OAuth request waits for the next sign-in
    }
};

// The .moc include below is needed because the Q_OBJECT class is declared in a source file, not in
// a header.
ORVEL_TEST(TstAccessRules)
#include "tst_access_rules.moc"
