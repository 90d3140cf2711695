#include "l10n/localization.h"
#include "unit/account/account_test_support.h"

#include "app/app_routes.h"
#include "core/router/router.h"
#include "core/url_scheme/url_opener.h"
#include "features/oauth/oauth_repository.h"
#include "features/oauth/presentation/oauth_consent_controller.h"
#include "support/fixed_time_zone.h"
#include "support/test_registry.h"

#include <QScopeGuard>
#include <QUrlQuery>

using namespace orvel;
using namespace orvel::test;

namespace {

// Installed as the global opener in init(), so whatever the controller hands over ends up in this
// list.
class RecordingOpener final : public UrlOpener
{
public:
    QStringList opened;
    bool open(const QUrl &url) override
    {
        // Full encoding matters for values such as a state of "s 1&x", which must be seen leaving
        // as "s%201%26x".
        opened << url.toString(QUrl::FullyEncoded);
        return true;
    }
};

// Answers without a network: the grant information given, approval as told.
class FakeOAuthRepository final : public OAuthRepository
{
public:
    // Tests set "remembered" in it to take the path that skips the consent view.
    GrantInfo info{QStringLiteral("Demo"), std::nullopt, {}, false};
    bool failLoad = false;
    bool failApprove = false;
    QString redirect = QStringLiteral("https://app.example/cb?code=c1");
    // Counts both methods together, so 0 proves that neither a load nor an approval reached the
    // service.
    int calls = 0;

    QCoro::Task<GrantInfo> getGrantInfo(OAuthAuthorizeParams) override
    {
        ++calls;
        // The co_return below makes this a coroutine, so the exception is kept in the task and
        // surfaces where the bloc awaits it, as a real failed request would.
        if (failLoad)
            throw ApiException(400, QStringLiteral("invalid_client"));
        co_return info;
    }
    QCoro::Task<OAuthApproveResult> approve(OAuthAuthorizeParams) override
    {
        ++calls;
        if (failApprove)
            throw ApiException(500, QStringLiteral("error.general"));
        co_return OAuthApproveResult{redirect};
    }
};

// Takes a raw query, so callers percent-encode their values: "com.example.notes%3A%2Foauth" is
// read as "com.example.notes:/oauth".
OAuthAuthorizeParams paramsOf(const QString &query)
{
    return OAuthAuthorizeParams::fromUri(QUrl(QStringLiteral("/oauth/authorize?") + query));
}

} // namespace

class TstOAuth : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    RecordingOpener m_opener;
    std::unique_ptr<FixedTimeZone> m_zone;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
        // "savedAt" is a local time: a zone other than UTC shows a mix-up of the two.
        m_zone = std::make_unique<FixedTimeZone>("Asia/Kolkata");
    }
    // Ends the zone change with this class, since other test classes run in the same process.
    void cleanupTestCase() { m_zone.reset(); }
    void init()
    {
        m_standIn.reset(0);
        m_opener.opened.clear();
        UrlOpener::setInstance(&m_opener);
    }
    void cleanup() { UrlOpener::setInstance(nullptr); }

    // A parked request honoured when too old or from the future, dropped when young enough,
    // or left in the store to be honoured again later.
    void pendingRequestAge_data()
    {
        // A request is resumed while its age is at least 0 and below 300 000 ms. So 299 s passes,
        // exactly 300 s does not, and neither does a negative age.
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("resumed");
        QTest::newRow("0 s") << qint64(0) << true;
        QTest::newRow("299 s") << qint64(299'000) << true;
        QTest::newRow("300 s") << qint64(300'000) << false;
        QTest::newRow("saved in the future") << qint64(-1000) << false;
    }
    void pendingRequestAge()
    {
        QFETCH(qint64, ageMs);
        QFETCH(bool, resumed);
        TokenVault vault;
        FakeClock clock;
        OAuthPendingRequest pending(SecureStorageOAuthPending(vault.service), clock);
        const QString location = QStringLiteral("/oauth/authorize?client_id=demo-notes&state=s");
        pending.save(location);
        const Json saved =
            *parseJson(vault.service.read(SecureStorageService::kOAuthPending).value());
        // The whole text is compared, including key order and the absence of a zone suffix.
        // Kolkata is five and a half hours ahead of UTC, so 15:30 here is 10:00 UTC on the fake
        // clock.
        QCOMPARE(
            dumpJson(saved),
            QStringLiteral(R"({"uri":"%1","savedAt":"2026-01-05T15:30:00.000"})").arg(location));
        // A negative age turns the clock back, which puts the saved time in the future.
        clock.advance(ageMs);
        QCOMPARE(pending.consume(), resumed ? std::optional<QString>(location) : std::nullopt);
        // The entry is gone whether or not it was resumed, so a request can be consumed only once.
        QVERIFY(!vault.service.read(SecureStorageService::kOAuthPending));
    }

    // An unreadable parked request that throws into sign-in or stays in the store.
    void pendingRequestUnreadable_data()
    {
        // Each row breaks a different stage: parsing, a missing field, the date, and the type of
        // the address. The last row has a readable date, so only the number in "uri" can be the
        // cause.
        QTest::addColumn<QString>("stored");
        QTest::newRow("not JSON") << "{";
        QTest::newRow("no savedAt") << R"({"uri":"/oauth/authorize"})";
        QTest::newRow("savedAt not a date") << R"({"uri":"/oauth/authorize","savedAt":"soon"})";
        QTest::newRow("uri a number") << R"({"uri":5,"savedAt":"2026-01-05T15:30:00.000"})";
    }
    void pendingRequestUnreadable()
    {
        QFETCH(QString, stored);
        TokenVault vault;
        FakeClock clock;
        OAuthPendingRequest pending(SecureStorageOAuthPending(vault.service), clock);
        // Written past save(), which would only store well-formed entries.
        vault.service.write(SecureStorageService::kOAuthPending, stored);
        QCOMPARE(pending.consume(), std::nullopt);
        QVERIFY(!vault.service.read(SecureStorageService::kOAuthPending));
    }

    // Query or body sent in another order, with absent values as empty keys, without the
    // default response type, or the answer's scopes lost or reordered.
    void grantInfoAndApproveOverHttp()
    {
        SignedInApi s(m_standIn, QStringLiteral("u-demo"));
        OAuthRemoteDatasource remote(*s.api.dio);
        OAuthRepositoryImpl repository(remote);
        OAuthAuthorizeBloc bloc(repository);
        QStringList seen;
        // States are collected as they change, because waiting on the last name alone would miss a
        // wrong one in between.
        connect(&bloc, &OAuthAuthorizeBloc::stateChanged, this, [&] { seen << bloc.stateName(); });
        // The plus sign in the scope stands for a space, which is why "openid email" is expected
        // in the query below.
        bloc.add(LoadGrantInfo{paramsOf(QStringLiteral(
            "client_id=demo-notes&redirect_uri=com.example.notes%3A%2Foauth&scope=openid+email"))});
        QTRY_COMPARE(bloc.stateName(), u"OAuthConsentRequired");
        QCOMPARE(seen, (QStringList{"OAuthLoading", "OAuthConsentRequired"}));
        QCOMPARE(bloc.clientName(), u"Demo Notes");
        const QVariantList scopes = bloc.scopes();
        // Scopes keep the order of the request: openid first and email second, each with its text
        // in the interface language.
        QCOMPARE(scopes.size(), 2);
        QCOMPARE(scopes[0].toMap().value("label").toString(), u"Вход с Orvel ID");
        QCOMPARE(scopes[1].toMap().value("description").toString(), u"Адрес вашей почты");
        const Json get = recorded(m_standIn, 0, QStringLiteral("/oauth/mobile/grant-info"));
        // Comparing the text and not the parsed values also checks the key order and that absent
        // values, such as the state, are left out. The response type is expected even though the
        // link did not name one.
        QCOMPARE(
            dumpJson(get[0]["query"]),
            QStringLiteral(R"({"client_id":"demo-notes","redirect_uri":"com.example.notes:/oauth",)"
                           R"("scope":"openid email","response_type":"code"})"));

        bloc.add(ApprovePressed{});
        QTRY_COMPARE(bloc.stateName(), u"OAuthSuccess");
        // The code is made up by the service, so only what comes before it is fixed. No state was
        // sent, hence none may come back.
        QVERIFY(bloc.redirectUri().startsWith(u"com.example.notes:/oauth?code=code_"));
        QVERIFY(!bloc.redirectUri().contains(u"state="));
        const Json post = recorded(m_standIn, 0, QStringLiteral("/oauth/mobile/approve"));
        QCOMPARE(
            dumpJson(post[0]["body"]),
            QStringLiteral(R"({"client_id":"demo-notes","redirect_uri":"com.example.notes:/oauth",)"
                           R"("scope":"openid email","response_type":"code"})"));
    }

    // A remembered grant showing the consent view, a service refusal not ending in the
    // failure view, or a failed approval leaving the user without the consent view.
    void loadAndApproveOutcomes()
    {
        SignedInApi s(m_standIn, QStringLiteral("u-demo"));
        OAuthRemoteDatasource remote(*s.api.dio);
        OAuthRepositoryImpl repository(remote);
        // The question mark and equals sign of "tenant=7" are encoded, so they belong to the
        // redirect address and not to the outer query.
        const QString query = QStringLiteral(
            "client_id=partner-crm&redirect_uri=https%3A%2F%2Fcrm.example%2Foauth%2Freturn%"
            "3Ftenant%3D7"
            "&scope=openid&state=xyz&code_challenge=cc&code_challenge_method=S256&nonce=n1");

        // Stores a grant for the same user, client and scope as the query, so the service reports
        // the request as remembered.
        controlPost(m_standIn, QStringLiteral("/__control/account/oauth-grant"),
                    Json{{"userId", "u-demo"}, {"clientId", "partner-crm"}, {"scope", "openid"}});
        {
            OAuthAuthorizeBloc bloc(repository);
            QStringList seen;
            connect(&bloc, &OAuthAuthorizeBloc::stateChanged, this,
                    [&] { seen << bloc.stateName(); });
            bloc.add(LoadGrantInfo{paramsOf(query)});
            QTRY_COMPARE(bloc.stateName(), u"OAuthSuccess");
            // The consent state is missing from this list: a remembered grant goes from loading
            // directly to approval.
            QCOMPARE(seen, (QStringList{"OAuthLoading", "OAuthAutoApproving", "OAuthSuccess"}));
            // The first 46 characters end right after "&code", just before the generated part.
            // They show that the redirect keeps its own query and that the code is appended to it.
            QCOMPARE(bloc.redirectUri().left(46),
                     u"https://crm.example/oauth/return?tenant=7&code");
            QVERIFY(bloc.redirectUri().endsWith(u"&state=xyz"));
            const Json post = recorded(m_standIn, 0, QStringLiteral("/oauth/mobile/approve"));
            // The optional values follow the four basic ones in a fixed order.
            QCOMPARE(
                dumpJson(post[0]["body"]),
                QStringLiteral(
                    R"({"client_id":"partner-crm","redirect_uri":"https://crm.example/oauth/return?tenant=7",)"
                    R"("scope":"openid","response_type":"code","state":"xyz",)"
                    R"("code_challenge":"cc","code_challenge_method":"S256","nonce":"n1"})"));
        }
        {
            OAuthAuthorizeBloc bloc(repository);
            // The client is known but the address is not the one it registered. The service's 400
            // becomes the failure state, with status and reason in the message.
            bloc.add(LoadGrantInfo{paramsOf(QStringLiteral(
                "client_id=partner-crm&redirect_uri=https%3A%2F%2Fevil.example%2F&scope=openid"))});
            QTRY_COMPARE(bloc.stateName(), u"OAuthFailure");
            QCOMPARE(bloc.message(), u"ApiException(400): redirect_uri mismatch");
        }
        {
            OAuthAuthorizeBloc bloc(repository);
            bloc.add(LoadGrantInfo{
                paramsOf(QStringLiteral("client_id=demo-notes&redirect_uri=https%3A%2F%2Fnotes."
                                        "example%2Fcallback&scope=profile"))});
            QTRY_COMPARE(bloc.stateName(), u"OAuthConsentRequired");
            // Only the approve path is made to fail, after the consent data has been loaded
            // normally.
            m_standIn.fail(0, 500, Json{{"error", "busy"}}, 3,
                           QStringLiteral("/oauth/mobile/approve"));
            QStringList seen;
            connect(&bloc, &OAuthAuthorizeBloc::stateChanged, this,
                    [&] { seen << bloc.stateName(); });
            bloc.approve();
            // Waits on the collected list and not on the state name. The bloc was already in the
            // consent state before the press, so a check of the name could pass before anything
            // had happened.
            QTRY_COMPARE(seen, (QStringList{"OAuthApproving", "OAuthConsentRequired"}));
            // The loaded data must survive the failed approval, or the view shown again would have
            // no client to name.
            QCOMPARE(bloc.clientName(), u"Demo Notes");
        }
    }

    // A cancel that opens an address anyone could have put in the link (a local file, a
    // script, this client's own scheme), keeps the client's query, sends a "state" that was
    // not asked for, or builds a redirect from a request the service never accepted.
    void cancelRedirects_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("opened"); // empty: nothing opened
        // The address's own "keep=1" gives way to the error, and the state is decoded and encoded
        // again to the same text.
        QTest::newRow("https, own query replaced")
            << "redirect_uri=https%3A%2F%2Fapp.example%2Fcb%3Fkeep%3D1&state=s%201%26x"
            << "https://app.example/cb?error=access_denied&state=s%201%26x";
        QTest::newRow("no state gives only error") << "redirect_uri=https%3A%2F%2Fapp.example%2Fcb"
                                                   << "https://app.example/cb?error=access_denied";
        QTest::newRow("loopback http") << "redirect_uri=http%3A%2F%2F127.0.0.1%3A8765%2Fcb&state=a"
                                       << "http://127.0.0.1:8765/cb?error=access_denied&state=a";
        QTest::newRow("localhost http") << "redirect_uri=http%3A%2F%2Flocalhost%2Fcb"
                                        << "http://localhost/cb?error=access_denied";
        QTest::newRow("reverse-domain scheme") << "redirect_uri=com.example.app%3A%2Foauth"
                                               << "com.example.app:/oauth?error=access_denied";
        QTest::newRow("remote http") << "redirect_uri=http%3A%2F%2Fevil.example%2Fcb"
                                     << "";
        QTest::newRow("file") << "redirect_uri=file%3A%2F%2F%2Fetc%2Fpasswd"
                              << "";
        QTest::newRow("javascript") << "redirect_uri=javascript%3Aalert(1)"
                                    << "";
        // "myapp" has no dot, unlike the accepted "com.example.app", so it does not count as a
        // reverse-domain scheme.
        QTest::newRow("bare scheme") << "redirect_uri=myapp%3A%2Fcb"
                                     << "";
        QTest::newRow("own scheme") << "redirect_uri=orvelid%3A%2F%2Fdashboard"
                                    << "";
        QTest::newRow("empty") << "redirect_uri="
                               << "";
        // The "fail=1" is read by the test itself. The address would be accepted, so only the
        // failed load can explain that nothing is opened.
        QTest::newRow("load failed") << "redirect_uri=https%3A%2F%2Fapp.example%2Fcb&fail=1"
                                     << "";
    }
    void cancelRedirects()
    {
        QFETCH(QString, query);
        QFETCH(QString, opened);
        FakeOAuthRepository repository;
        repository.failLoad = query.endsWith(u"&fail=1");
        OAuthAuthorizeBloc bloc(repository);
        OAuthConsentController controller;
        // The controller is attached before the load, so it sees every state from the first one
        // on.
        controller.setBloc(&bloc);
        bloc.add(LoadGrantInfo{paramsOf(QStringLiteral("client_id=c&") + query)});
        // Either state may be the right end of the load, depending on the row. The exact one is
        // checked after the cancel.
        QTRY_VERIFY(bloc.stateName() == u"OAuthConsentRequired" ||
                    bloc.stateName() == u"OAuthFailure");
        bloc.cancel(); // no request: handled at once
        // A request whose redirect may not be opened was refused on load: nothing to cancel.
        QCOMPARE(bloc.stateName(),
                 repository.failLoad || opened.isEmpty() ? u"OAuthFailure" : u"OAuthCancelled");
        QCOMPARE(m_opener.opened, opened.isEmpty() ? QStringList() : QStringList{opened});
    }

    // A request naming a redirect the system must not open (a local file, a script, this
    // client's own scheme, plain http elsewhere) is refused before the service is asked, so
    // neither a consent nor a remembered grant can send the person there, even when the
    // service accepts it and answers with that very address. The page says why.
    void requestRedirectMustBeOpenable_data()
    {
        QTest::addColumn<QString>("requested");
        QTest::newRow("file") << "file:///home/user/.ssh/id_ed25519";
        // The scheme has to be compared without regard to case.
        QTest::newRow("file, upper case") << "FILE:///etc/passwd";
        QTest::newRow("script") << "javascript:alert(1)";
        QTest::newRow("own scheme") << "orvelid://dashboard/settings";
        QTest::newRow("remote http") << "http://evil.example/cb";
        // This form has a host but no scheme, so there is nothing to say how it would be opened.
        QTest::newRow("no scheme") << "//evil.example/cb";
    }
    void requestRedirectMustBeOpenable()
    {
        QFETCH(QString, requested);
        // The message is compared in Russian, so that language is installed for this test. The
        // guard is declared after the object and therefore runs first, also when a failed check
        // returns early, so the global pointer is reset before the object is destroyed.
        Localization russian;
        russian.setLocaleName(QStringLiteral("ru"));
        Localization::setInstance(&russian);
        const auto restore = qScopeGuard([] { Localization::setInstance(nullptr); });
        for (const bool remembered : {false, true}) {
            FakeOAuthRepository repository;
            repository.info.remembered = remembered;
            // The fake would answer with the very address that was asked for, so a request that
            // got through would show up in the opener's list.
            repository.redirect = requested + QStringLiteral("?code=c1");
            OAuthAuthorizeBloc bloc(repository);
            OAuthConsentController controller;
            controller.setBloc(&bloc);
            // Encoding keeps the colon and the slashes of the address inside the parameter's
            // value.
            bloc.add(LoadGrantInfo{paramsOf(QStringLiteral("client_id=c&redirect_uri=") +
                                            QString::fromLatin1(QUrl::toPercentEncoding(requested)))});
            QTRY_COMPARE(bloc.stateName(), u"OAuthFailure");
            QCOMPARE(bloc.message(), u"Приложение просит вернуться по адресу, который нельзя "
                                     u"безопасно открыть, поэтому ничего не открыто.");
            // After a refusal, neither approving nor cancelling may bring the request back to
            // life.
            bloc.add(ApprovePressed{});
            bloc.cancel();
            // Lets the event loop turn once, so anything queued by the two calls above is handled
            // before the checks.
            QTest::qWait(0);
            QCOMPARE(bloc.stateName(), u"OAuthFailure");
            QCOMPARE(repository.calls, 0);
            QCOMPARE(m_opener.opened, QStringList());
        }
    }

    // An approval answered with an address the request did not register (another scheme,
    // host, port or path) never reaches the opener, whether approved by hand or remembered;
    // the page says so in the interface language. The query may differ: it carries the code.
    void approvalRedirectMustBeTheRegisteredOne_data()
    {
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("answered");
        QTest::addColumn<bool>("opened");
        // The registered address has a query of its own, while the accepted answers lack it: the
        // query takes no part in the comparison.
        const QString cb = QStringLiteral("https://app.example/cb?keep=1");
        QTest::newRow("same, own query") << cb << "https://app.example/cb?code=c1&state=s" << true;
        // Host names ignore case and 443 is the default port for https, so this is still the
        // registered address.
        QTest::newRow("host case, default port") << cb << "https://APP.example:443/cb?code=c1" << true;
        QTest::newRow("app scheme") << "com.example.notes:/oauth" << "com.example.notes:/oauth?code=c" << true;
        QTest::newRow("file") << cb << "file:///etc/passwd" << false;
        QTest::newRow("other scheme") << cb << "http://app.example/cb?code=c1" << false;
        QTest::newRow("other host") << cb << "https://evil.example/cb?code=c1" << false;
        QTest::newRow("sub-host") << cb << "https://app.example.evil.example/cb?code=c1" << false;
        QTest::newRow("other port") << cb << "https://app.example:8443/cb?code=c1" << false;
        // The path starts like the registered one but resolves to "/admin".
        QTest::newRow("other path") << cb << "https://app.example/cb/../admin?code=c1" << false;
        QTest::newRow("encoded slash") << cb << "https://app.example/cb%2F..%2Fx?code=c1" << false;
        // Everything before the @ is a user name, so the host here is evil.example.
        QTest::newRow("user part") << cb << "https://app.example@evil.example/cb?code=c1" << false;
        QTest::newRow("fragment") << cb << "https://app.example/cb?code=c1#x" << false;
        QTest::newRow("script") << cb << "javascript:alert(1)" << false;
        QTest::newRow("own scheme") << cb << "orvelid://dashboard/settings" << false;
        QTest::newRow("empty") << cb << "" << false;
    }
    void approvalRedirectMustBeTheRegisteredOne()
    {
        QFETCH(QString, requested);
        QFETCH(QString, answered);
        QFETCH(bool, opened);
        Localization russian;
        russian.setLocaleName(QStringLiteral("ru"));
        Localization::setInstance(&russian);
        const auto restore = qScopeGuard([] { Localization::setInstance(nullptr); });
        const QString query = QStringLiteral("client_id=c&redirect_uri=") +
                              QString::fromLatin1(QUrl::toPercentEncoding(requested));
        for (const bool remembered : {false, true}) {
            // init() runs once for each data row, but this loop runs twice within a row, so the
            // list has to be emptied here as well.
            m_opener.opened.clear();
            FakeOAuthRepository repository;
            repository.redirect = answered;
            repository.info.remembered = remembered;
            OAuthAuthorizeBloc bloc(repository);
            OAuthConsentController controller;
            controller.setBloc(&bloc);
            bloc.add(LoadGrantInfo{paramsOf(query)});
            // A remembered grant is approved by the bloc itself. Only the other case stops at the
            // consent view and needs the press.
            if (!remembered) {
                QTRY_COMPARE(bloc.stateName(), u"OAuthConsentRequired");
                bloc.add(ApprovePressed{});
            }
            QTRY_VERIFY(bloc.stateName() == u"OAuthSuccess" || bloc.stateName() == u"OAuthFailure");
            if (opened) {
                // The expected text goes through QUrl like the recorded one, which writes
                // "APP.example" in lower case on both sides. There is no waiting here, so the
                // address must have been handed over by the time success is visible.
                QCOMPARE(m_opener.opened, QStringList{QUrl(answered).toString(QUrl::FullyEncoded)});
            } else {
                QCOMPARE(bloc.stateName(), u"OAuthFailure");
                QCOMPARE(bloc.message(),
                         u"Сервис вернул адрес, который это приложение не регистрировало, поэтому "
                         u"ничего не открыто.");
                QCOMPARE(m_opener.opened, QStringList());
            }
        }
    }

    // A consent page that cannot be closed left spinning after the hand-over, or a pushed one
    // not closed.
    void pageLeftAfterHandOver_data()
    {
        QTest::addColumn<bool>("pushed");
        QTest::addColumn<QString>("after");
        QTest::newRow("only route") << false << "/dashboard/messenger";
        QTest::newRow("pushed over the settings") << true << "/dashboard/settings";
    }
    void pageLeftAfterHandOver()
    {
        QFETCH(bool, pushed);
        QFETCH(QString, after);
        FakeOAuthRepository repository;
        // A remembered grant leads to the hand-over without a press, which leaves the closing of
        // the page as the thing under test.
        repository.info.remembered = true;
        // Plain objects are enough for the two blocs the routes ask for. They are declared before
        // the router, so they are destroyed after it.
        QObject messenger;
        QObject balance;
        AppRouteDeps deps;
        deps.makeOAuthAuthorizeBloc = [&repository] {
            return std::make_unique<OAuthAuthorizeBloc>(repository);
        };
        deps.messengerBloc = [&messenger] { return &messenger; };
        deps.globalBalanceBloc = [&balance] { return &balance; };
        Router router(appRouterConfig(deps, {}, [](const QString &) { return QUrl(); }));
        const QString consent = QStringLiteral(
            "/oauth/authorize?client_id=c&redirect_uri=https%3A%2F%2Fapp.example%2Fcb");
        // The pushed page has the settings beneath it and closes back to them. When it is the only
        // route there is nothing to return to, so the controller has to go to the messenger.
        if (pushed) {
            QVERIFY(finish(router.goAsync(QStringLiteral("/dashboard/settings"))));
            router.pushLocation(consent);
            QTRY_VERIFY(router.location().startsWith(u"/oauth/authorize"));
        } else {
            QVERIFY(finish(router.goAsync(consent)));
        }
        // The bloc is taken from the page and not created anew, so the router's page and the
        // controller work with the same one.
        RoutePage *page = router.topPage();
        auto *bloc = qobject_cast<OAuthAuthorizeBloc *>(
            page->provided(QStringLiteral("OAuthAuthorizeBloc")));
        QVERIFY(bloc);
        OAuthConsentController controller;
        controller.setBloc(bloc);
        // Both the bloc and the page are set before loading, because a remembered grant runs to
        // success without further input and the controller then needs the page to leave it.
        controller.setPage(page);
        bloc->load(page->arguments());
        QTRY_COMPARE(router.location(), after);
        QCOMPARE(m_opener.opened, QStringList{"https://app.example/cb?code=c1"});
    }

    // "Открыть в браузере" pointing somewhere else than the service's page, or losing the
    // request's values on the way.
    void webAuthorizeAddress()
    {
        // The values hold a space, an ampersand and a nested query, the characters most easily
        // lost when an address is taken apart and rebuilt.
        const QVariantMap args =
            paramsOf(QStringLiteral("client_id=c%201&redirect_uri=https%3A%2F%2Fa.example%2Fcb%3Fx%"
                                    "3D1&scope=openid+email&state=a%26b"))
                .toVariantMap();
        const QUrl url =
            OAuthConsentController::webAuthorizeAddress(QStringLiteral("id.example"), args);
        // The space in "openid email" comes out as %20 although the link used a plus, and the "&"
        // in the state stays encoded, so it cannot start a new parameter. The default response
        // type is written out too.
        QCOMPARE(url.toString(QUrl::FullyEncoded),
                 u"https://id.example/oauth/"
                 u"authorize?client_id=c%201&redirect_uri=https%3A%2F%2Fa.example%2Fcb%3Fx%3D1"
                 u"&scope=openid%20email&response_type=code&state=a%26b");
        // Reading the built address back must give equal parameters, so the browser page receives
        // the same request as the client did.
        QCOMPARE(OAuthAuthorizeParams::fromUri(url), OAuthAuthorizeParams::fromVariantMap(args));
    }
};

ORVEL_TEST(TstOAuth)
#include "tst_oauth.moc"
