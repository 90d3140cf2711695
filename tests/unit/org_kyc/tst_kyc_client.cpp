#include "app/root_scope.h"
#include "core/platform/data_protector.h"
#include "core/platform/kyc_launcher_desktop.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage.h"
#include "core/url_scheme/app_links_source.h"
#include "core/utils/log_capture.h"
#include "e2e/signed_in_client.h"
#include "features/kyc/presentation/kyc_bloc.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QQuickStyle>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include "support/qml_plugin_import.h"

ORVEL_IMPORT_QML_PLUGIN(OrvelId_AppPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_RouterPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_L10nPlugin)

using namespace orvel;
using namespace orvel::test;

namespace {

// The token in the query is the needle launcher() looks for in the captured log lines, so the two
// must stay in step.
const char *kFormAddress = "https://verify.example/websdk/form?access=stand-in-token";

} // namespace

// The launcher and the verification screen inside the whole client, signed in against the
// stand-in: each status as the user sees it, the start flow through the desktop notice, and
// an empty form address.
class TstKycClient : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    // Built from m_standIn, so it must stay declared after it.
    ClientDriver m_ui{m_standIn};

    Router &router() { return m_ui.router(); }
    QQuickItem *find(const QString &name) { return m_ui.find(name); }
    QString text(const QString &name)
    {
        // A missing item reads as empty text, so a polling comparison can begin before the item
        // exists and simply keeps trying.
        QQuickItem *item = find(name);
        return item ? item->property("text").toString() : QString();
    }
    bool shown(const QString &name)
    {
        QQuickItem *item = find(name);
        return item && item->isVisible();
    }
    void click(const QString &name)
    {
        // Invokes clicked by name instead of sending a mouse event, hence the visibility check
        // first: a hidden item would otherwise react too. QVERIFY2 returns from this helper alone;
        // the calling test runs on and stops at its own next check.
        QQuickItem *item = find(name);
        QVERIFY2(item && item->isVisible(), qPrintable(name));
        QMetaObject::invokeMethod(item, "clicked");
    }
    void screenshots(const QString &name) { m_ui.screenshots(name); }
    void seed(const Json &answers)
    {
        // Works on a copy so the user id can be added; it has to match the id startSignedIn()
        // signs in with.
        Json body = answers;
        body["userId"] = "u-demo";
        control(m_standIn, 0, QStringLiteral("/kyc/seed"), body);
    }
    int statusReads() { return int(recorded(m_standIn, 0, QStringLiteral("/kyc/status")).size()); }

    // A client signed in as u-demo on the settings page.
    void startSignedIn()
    {
        m_ui.startSignedIn({.userId = QStringLiteral("u-demo"), .mailbox = true});
    }
    // From the settings page, by clicking, as a user gets there.
    void openByClicking()
    {
        router().go(QStringLiteral("/dashboard/settings"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("row:kyc")), 10000);
        click(QStringLiteral("row:kyc"));
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/kyc", 10000);
    }
    // The address is taken by value so that it lives in the coroutine's frame; a reference could
    // dangle once the launch suspends.
    QCoro::Task<KycLaunchResult> launchTask(QString url)
    {
        co_return co_await KycLauncherPlatform::instance().launch(std::move(url));
    }

private slots:
    void initTestCase()
    {
        // Qt Quick Controls needs its style chosen before any QML that uses it is loaded.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    void init() { m_standIn.reset(0); }
    void cleanup()
    {
        // The link source and the lock are singletons that outlive the client, so a start link, a
        // lock or a held location would otherwise leak into the next test.
        m_ui.reset();
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    // The desktop launcher: no address opens nothing; an address shows the notice, which the
    // cross closes as not completed and the completion hook as completed; the route without
    // an address shows only its notice; the address reaches no log line.
    void launcher()
    {
        startSignedIn();
        LogCapture logs;
        // Taken before the empty launch, so an unchanged depth afterwards shows that no page was
        // pushed.
        const int depth = router().rootStack()->depth();
        const auto none = finish(launchTask(QString()));
        // The first value tells whether the form was completed; the second is set here, for the
        // empty address, and is false in both launches below.
        QCOMPARE(*none.value, (KycLaunchResult{false, true}));
        QCOMPARE(router().rootStack()->depth(), depth);

        auto closed = start(launchTask(QString::fromLatin1(kFormAddress)));
        QTRY_VERIFY(shown(QStringLiteral("kycWebViewNotice")));
        QVERIFY(text(QStringLiteral("kycWebViewNotice")).startsWith(u"Верификация через web-форму"));
        screenshots(QStringLiteral("kyc_webview"));
        click(QStringLiteral("kycWebViewClose"));
        QVERIFY(closed->wait());
        QCOMPARE(*closed->value, (KycLaunchResult{false, false}));

        auto completed = start(launchTask(QString::fromLatin1(kFormAddress)));
        QTRY_VERIFY(shown(QStringLiteral("kycWebViewScreen")));
        // Stands in for the form reporting success: the hook is called by name on the screen item,
        // and the launch then ends with {true, false}.
        QMetaObject::invokeMethod(find(QStringLiteral("kycWebViewScreen")), "onComplete");
        QVERIFY(completed->wait());
        QCOMPARE(*completed->value, (KycLaunchResult{true, false}));

        // Goes to the route directly, without the launcher, so there is no address to hand over.
        router().pushLocation(QStringLiteral("/kyc/webview"));
        QTRY_VERIFY(shown(QStringLiteral("noticePage")));
        QVERIFY(!find(QStringLiteral("kycWebViewScreen")));
        for (const QString &line : logs.messages())
            QVERIFY2(!line.contains(u"stand-in-token"), qPrintable(line));
    }

    // Each status as drawn, reached by clicking from the settings page.
    void statuses_data()
    {
        QTest::addColumn<Json>("status");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("action"); // empty: no button
        QTest::addColumn<QString>("shot");
        QTest::newRow("unverified")
            << Json{{"status", "UNVERIFIED"}} << "Unverified" << "Start Verification"
            << "kyc_unverified";
        QTest::newRow("in progress")
            << Json{{"status", "UNVERIFIED"}, {"inProgress", true}} << "In progress"
            << "Continue Verification" << "kyc_in_progress";
        QTest::newRow("pending") << Json{{"status", "PENDING"}} << "Pending"
                                 << "Continue Verification" << "kyc_pending";
        QTest::newRow("rejected")
            << Json{{"status", "REJECTED"}, {"rejectionReason", "Photo <b>unreadable</b>"}}
            << "Rejected" << "Retry Verification" << "kyc_rejected";
        // 23:30 at -02:00 is 01:30 UTC on 6 March, which is why statuses() expects 06.03.2024 and
        // not the 5th.
        QTest::newRow("verified")
            << Json{{"status", "VERIFIED"}, {"verifiedAt", "2024-03-05T23:30:00-02:00"}}
            << "Verified" << "" << "kyc_verified";
    }
    void statuses()
    {
        QFETCH(Json, status);
        QFETCH(QString, label);
        QFETCH(QString, action);
        QFETCH(QString, shot);
        // Seeded before signing in, so that the first status read already gets this row's answer.
        seed(Json{{"status", status}});
        startSignedIn();
        openByClicking();
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("kycStatusView")), 10000);
        QTRY_COMPARE(text(QStringLiteral("kycStatusLabel")), label);
        // An empty action means the button must be hidden, so its text is compared just for the
        // other rows.
        QCOMPARE(shown(QStringLiteral("kycAction")), !action.isEmpty());
        if (!action.isEmpty())
            QCOMPARE(text(QStringLiteral("kycAction")), action);
        const bool rejected = label == u"Rejected";
        QCOMPARE(shown(QStringLiteral("kycRejection")), rejected);
        if (rejected) // the reviewer's text as written
            QCOMPARE(text(QStringLiteral("kycRejectionText")), u"Photo <b>unreadable</b>");
        if (label == u"Verified") {
            QCOMPARE(text(QStringLiteral("kycVerifiedAt")), u"Verified: 06.03.2024");
            // Polled with a long limit because the applicant's data is a further request, made
            // after the verified status has been loaded.
            QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("sumsubDataCard")), 10000);
            QCOMPARE(text(QStringLiteral("sumsubAddress")), u"Main St, 5, apt. 12, Riga, LVA");
            QVERIFY(shown(QStringLiteral("kycRefreshData")));
        }
        screenshots(shot);
    }

    // Start: the notice covers the window, closing it reads the status again; an empty form
    // address shows the snack bar and leaves the body empty; a failure shows the error view.
    void startFlow()
    {
        seed(Json{{"afterStart", {{"status", "PENDING"}}}});
        startSignedIn();
        openByClicking();
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("kycAction")), 10000);
        // Baseline for the count below: closing the notice must cause exactly one more status
        // read.
        const int before = statusReads();
        click(QStringLiteral("kycAction"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("kycWebViewScreen")), 10000);
        click(QStringLiteral("kycWebViewClose"));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("kycStatusLabel")), u"Pending", 10000);
        QCOMPARE(statusReads(), before + 1);
        QCOMPARE(router().location(), u"/dashboard/kyc");

        // From here the start answers without a form address. The holder still reaches
        // KycSdkReady, a state that draws neither the status view nor the loading sign, so the
        // snack bar is the user's only cue.
        seed(Json{{"emptyForm", true}});
        click(QStringLiteral("kycAction"));
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("snackBarText")),
                                  u"KYC verification is not available on this platform", 10000);
        QCOMPARE(m_ui.rootScope()->kycBloc().stateName(), u"KycSdkReady");
        QTRY_VERIFY(!shown(QStringLiteral("kycStatusView")) && !shown(QStringLiteral("kycLoading")));
        QVERIFY(!find(QStringLiteral("kycWebViewScreen")));
        screenshots(QStringLiteral("kyc_no_form"));

        // A refused start: the error view with the service's text (the fresh status copy
        // would stand in for a refused status read).
        m_ui.rootScope()->kycBloc().requestStatus();
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("kycAction")), 10000);
        // One 503 aimed at /kyc/start alone, so status reads go on working.
        m_standIn.fail(0, 503, Json{{"message", "Verification is paused"}}, 1,
                       QStringLiteral("/kyc/start"));
        click(QStringLiteral("kycAction"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("kycError")), 10000);
        QTRY_COMPARE(text(QStringLiteral("snackBarText")), u"Verification is paused");
        screenshots(QStringLiteral("kyc_error"));
        QCOMPARE(text(QStringLiteral("kycErrorText")), u"Verification is paused");
        // That single failure is spent by now, so the retry can get back to the status view.
        click(QStringLiteral("kycRetry"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("kycStatusView")), 10000);
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
ORVEL_TEST(TstKycClient)
#include "tst_kyc_client.moc"
