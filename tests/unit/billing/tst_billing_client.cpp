#include "app/dependencies.h"
#include "app/root_scope.h"
#include "core/api/dio_client.h"
#include "core/platform/data_protector.h"
#include "core/router/location.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/services/secure_storage_service.h"
#include "core/services/sign_out_cleanup.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage.h"
#include "core/url_scheme/app_links_source.h"
#include "e2e/signed_in_client.h"
#include "features/billing/data/billing_remote_data_source.h"
#include "features/billing/data/billing_repository_impl.h"
#include "features/billing/data/billing_socket_listener.h"
#include "features/billing/data/voice_billing_bridge.h"
#include "features/billing/domain/billing_event_bus.h"
#include "features/billing/domain/billing_repository.h"
#include "features/billing/presentation/billing_blocs.h"
#include "features/billing/presentation/insufficient_funds_sheet_presenter.h"
#include "features/billing/presentation/screens/billing_list_models.h"
#include "features/messenger/data/messenger_remote_data_source.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"
#include "support/quick_find.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QQuickStyle>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>
#include "support/qml_plugin_import.h"

ORVEL_IMPORT_QML_PLUGIN(OrvelId_AppPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_RouterPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_L10nPlugin)

using namespace orvel;
using namespace orvel::test;

namespace {

const Json kRefusal{{"error", "insufficient_funds"}, {"requiredPlanck", "1500000"}};
// Connections a GET that never gets through uses: three attempts (the client's two retries),
// each sent again once by the network layer after its connection dropped.
constexpr int kDroppedGet = 6;

QString textOf(const QQuickItem *item)
{
    return item ? item->property("text").toString() : QString();
}

// Every text a Text item shows from now on, read each time it changes.
class TextLog : public QObject
{
    Q_OBJECT
public:
    explicit TextLog(QQuickItem *item) : m_item(item)
    {
        connect(item, SIGNAL(textChanged(QString)), this, SLOT(record()));
    }
    QStringList texts;
public slots:
    void record() { texts << textOf(m_item); }

private:
    QQuickItem *m_item;
};

} // namespace

// The wallet pieces inside the whole client: the balance chip of the settings title bar, the
// insufficient-funds sheet raised by any request, and balance pushes over the socket.
class TstBillingClient : public QObject
{
    Q_OBJECT

    StandIn m_standIn{2}; // the service, and a stranger on another origin
    ClientDriver m_ui{m_standIn};

    Router &router() { return m_ui.router(); }
    DioClient &dio() { return m_ui.registry().get<DioClient>(); }
    QString text(const QString &name)
    {
        QQuickItem *item = m_ui.find(name);
        return item ? item->property("text").toString() : QString();
    }
    bool sheetShown() { return m_ui.find(QStringLiteral("requiredAmount")) != nullptr; }
    void click(const QString &name)
    {
        QQuickItem *item = m_ui.find(name);
        QVERIFY2(item, qPrintable(name));
        QMetaObject::invokeMethod(item, "clicked");
    }
    int balanceReads()
    {
        return int(recorded(m_standIn, 0, QStringLiteral("/billing/balance")).size());
    }
    void screenshots(const QString &name) { m_ui.screenshots(name); }

    QList<QQuickItem *> findAll(const QString &name)
    {
        QList<QQuickItem *> out;
        const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (item->objectName() == name)
                out << item;
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(m_ui.window()->contentItem());
        return out;
    }
    // The item of that name that is on screen.
    QQuickItem *shown(const QString &name)
    {
        for (QQuickItem *item : findAll(name)) {
            if (item->isVisible())
                return item;
        }
        return nullptr;
    }
    void tap(QQuickItem *item) { clickAtCentre(m_ui.window(), item); }
    // Answers the purchase question (its dialog open) with "purchaseConfirm" or
    // "purchaseCancel".
    void answerPurchase(const QString &button)
    {
        QTRY_VERIFY(shown(button));
        QTest::qWait(300); // the dialog's entrance
        tap(shown(button));
        QTRY_VERIFY(!shown(button));
    }
    // Drags the list down past its top and lets go, as a user pulls to refresh.
    void pull(QQuickItem *list)
    {
        QVERIFY(list);
        QQuickWindow *window = m_ui.window();
        const QPoint from = list->mapToScene(QPointF(list->width() / 2, 30)).toPoint();
        QTest::mousePress(window, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 20; ++step) {
            QTest::mouseMove(window, from + QPoint(0, step * 16));
            QTest::qWait(16);
        }
        QTest::mouseRelease(window, Qt::LeftButton, {}, from + QPoint(0, 320));
    }
    QObject *viewModelOf(const QString &screen)
    {
        QQuickItem *page = m_ui.find(screen);
        return page ? page->property("viewModel").value<QObject *>() : nullptr;
    }
    QString snackText() { return textOf(shown(QStringLiteral("snackBarText"))); }
    void seed(Json body)
    {
        body["userId"] = "u-demo";
        control(m_standIn, 0, QStringLiteral("/billing/seed"), body);
    }

    // A client signed in as u-demo on the settings page.
    void startSignedIn()
    {
        m_ui.startSignedIn({.userId = QStringLiteral("u-demo"), .mailbox = true});
        if (QTest::currentTestFailed())
            return;
        router().go(QStringLiteral("/dashboard/settings"));
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.find(QStringLiteral("balanceChip")), 10000);
    }
    // The realtime connection the shell asks for; made here while the messenger's state
    // holder does not open it yet.
    void waitForSocket()
    {
        auto &realtime = m_ui.registry().get<MessengerRemoteDataSource>();
        if (!realtime.isConnected()) {
            const std::optional<QString> token =
                m_ui.registry().get<SecureStorageService>().getAccessToken();
            QVERIFY(token);
            realtime.connect(*token);
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            m_standIn.call(0, "GET", QStringLiteral("/__control/sockets")).body["connected"].size() > 0,
            15000);
    }

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    void init()
    {
        m_standIn.reset(0);
        m_standIn.reset(1);
    }
    void cleanup()
    {
        m_ui.reset();
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    // The chip in the settings title bar: "…" while the first read runs, the service's own
    // micro-ORV text, "—" after a failed read, each balance push read once by every live
    // holder, a tap opening the wallet without a preferred package, and sign-out clearing it.
    void balanceChip()
    {
        m_standIn.delay(0, 4000, 1, QStringLiteral("/billing/balance"));
        startSignedIn();
        QCOMPARE(text(QStringLiteral("balanceChipText")), u"…");
        waitForSocket();
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("balanceChipText")), u"12.5 μORV", 10000);
        screenshots(QStringLiteral("billing_balance_chip"));

        // A purchase's push reaches the shell's holder and a screen's own, each reading once.
        const auto own = m_ui.registry().create<BalanceBloc>();
        m_standIn.clearRequests(0);
        const auto bought = finish(
            m_ui.registry().get<BillingRepository>().purchase(QStringLiteral("pro")));
        QCOMPARE(bought.value->value().balanceMicroOrv, u"62.5");
        QTRY_COMPARE(balanceReads(), 3);
        QTRY_COMPARE(text(QStringLiteral("balanceChipText")), u"62.5 μORV");
        QCOMPARE(own->balanceMicroOrv(), u"62.5");
        QTest::qWait(300);
        QCOMPARE(balanceReads(), 3);

        m_standIn.fail(0, 500, Json{{"error", "boom"}}, 1, QStringLiteral("/billing/balance"));
        QCOMPARE(m_standIn.emitEvent(0, QStringLiteral("u-demo"),
                                     QStringLiteral("billing_balance_changed"), Json::object()),
                 1);
        QTRY_COMPARE(text(QStringLiteral("balanceChipText")), u"—");

        QQuickItem *chip = m_ui.find(QStringLiteral("balanceChip"));
        QVERIFY(chip);
        const QPointF centre = chip->mapToScene(QPointF(chip->width() / 2, chip->height() / 2));
        QTest::mouseClick(m_ui.window(), Qt::LeftButton, {}, centre.toPoint());
        QTRY_COMPARE(router().location(), u"/dashboard/billing/wallet");

        // Sign-out: the next account starts from no balance at all.
        QVERIFY(finish(m_ui.registry().get<SignOutCleanup>().run()).value);
        QCOMPARE(m_ui.registry().get<BalanceBloc>(kGlobalBalance).stateName(),
                 u"BalanceInitial");
    }

    // A refusal for lack of funds: one sheet for three refusals at once, amounts in micro-ORV,
    // the first caller failing only once the sheet has closed.
    void sheetHoldsTheRequest()
    {
        startSignedIn();
        m_standIn.fail(0, 402, kRefusal, 3, QStringLiteral("/test/echo"));
        const auto first = start(dio().get(QStringLiteral("/test/echo")));
        QTRY_VERIFY_WITH_TIMEOUT(sheetShown(), 10000);
        const auto second = start(dio().get(QStringLiteral("/test/echo")));
        const auto third = start(dio().get(QStringLiteral("/test/echo")));
        QVERIFY(second->wait() && third->wait());
        QCOMPARE(second->status(), 402);
        QCOMPARE(third->status(), 402);
        QCOMPARE(text(QStringLiteral("requiredAmount")), u"Need: 1.5 μORV");
        QCOMPARE(text(QStringLiteral("availableAmount")), u"Have: 0 μORV");
        screenshots(QStringLiteral("billing_insufficient_funds_sheet"));
        QTest::qWait(200);
        QVERIFY(!first->done);
        const QString before = router().location();
        click(QStringLiteral("cancelButton"));
        QVERIFY(first->wait());
        QCOMPARE(first->status(), 402);
        QVERIFY(!sheetShown());
        QCOMPARE(router().location(), before);
    }

    // Refusals that are not ours to answer fail at once without a sheet: an amount that is a
    // number, another status, another origin.
    void noSheet_data()
    {
        QTest::addColumn<int>("instance");
        QTest::addColumn<int>("status");
        QTest::addColumn<Json>("body");
        QTest::newRow("numeric amount")
            << 0 << 402 << Json{{"error", "insufficient_funds"}, {"requiredPlanck", 1500000}};
        QTest::newRow("403") << 0 << 403 << kRefusal;
        QTest::newRow("other error") << 0 << 402 << Json{{"error", "payment_required"}};
        QTest::newRow("another origin") << 1 << 402 << kRefusal;
    }
    void noSheet()
    {
        QFETCH(int, instance);
        QFETCH(int, status);
        QFETCH(Json, body);
        startSignedIn();
        m_standIn.fail(instance, status, body, 1, QStringLiteral("/test/echo"));
        const QString url = m_standIn.baseUrl(instance).toString() + QStringLiteral("/test/echo");
        const auto outcome = instance == 0 ? start(dio().get(QStringLiteral("/test/echo")))
                                           : start([](DioClient &d, QString u) -> QCoro::Task<Json> {
                                                 co_await d.getBytes(u);
                                                 co_return Json();
                                             }(dio(), url));
        QVERIFY(outcome->wait(5000));
        QCOMPARE(outcome->status(), status);
        QTest::qWait(200);
        QVERIFY(!sheetShown());
        // The next refusal still opens its sheet.
        m_standIn.fail(0, 402, kRefusal, 1, QStringLiteral("/test/echo"));
        const auto next = start(dio().get(QStringLiteral("/test/echo")));
        QTRY_VERIFY_WITH_TIMEOUT(sheetShown(), 10000);
        click(QStringLiteral("cancelButton"));
        QVERIFY(next->wait());
    }

    // "Top up" closes the sheet, then opens the wallet with the suggested package (else
    // "starter") as the encoded "preferred" value, above the screen below.
    void topUp_data()
    {
        QTest::addColumn<Json>("suggested");
        QTest::addColumn<QString>("preferred");
        QTest::newRow("pro") << Json("pro") << "pro";
        QTest::newRow("none") << Json(nullptr) << "starter";
        QTest::newRow("id with delimiters") << Json("a&b=c#d") << "a&b=c#d";
    }
    void topUp()
    {
        QFETCH(Json, suggested);
        QFETCH(QString, preferred);
        startSignedIn();
        Json body = kRefusal;
        body["suggestedPackage"] = suggested;
        m_standIn.fail(0, 402, body, 1, QStringLiteral("/test/echo"));
        const auto refused = start(dio().get(QStringLiteral("/test/echo")));
        QTRY_VERIFY_WITH_TIMEOUT(sheetShown(), 10000);
        const int below = router().rootStack()->top()->nested()->depth();
        click(QStringLiteral("topUpButton"));
        QVERIFY(refused->wait());
        QCOMPARE(refused->status(), 402);
        QTRY_VERIFY(router().location().startsWith(u"/dashboard/billing/wallet?"));
        const Location shown = Location::parse(router().location());
        QCOMPARE(shown.queryValue(QStringLiteral("preferred")), std::optional<QString>(preferred));
        QCOMPARE(router().rootStack()->top()->screen(), u"DesktopShell");
        QCOMPARE(router().rootStack()->top()->nested()->depth(), below + 1);
        QVERIFY(!sheetShown());
    }

    // The wallet reached by its old location with a package to mark: only that row says
    // "Recommended", five of eight operations; a purchase keeps every row, the bought one busy
    // and the others without action, then says the new total while the card and the list
    // refresh without "…"; a failed purchase says why; a refusal for lack of funds opens the
    // sheet first and the failure comes after it closed; "All operations" opens the list.
    void walletScreen()
    {
        seed(Json{{"transactionCount", 8}, {"recentCount", 8}});
        startSignedIn();
        router().go(QStringLiteral("/billing/wallet?preferred=starter"));
        QTRY_COMPARE(router().location(), u"/dashboard/billing/wallet?preferred=starter");
        QTRY_COMPARE_WITH_TIMEOUT(findAll(QStringLiteral("walletTransactionRow")).size(), 5, 10000);
        QTRY_COMPARE(findAll(QStringLiteral("packageRow")).size(), 2);
        const QList<QQuickItem *> rows = findAll(QStringLiteral("packageRow"));
        QCOMPARE(rows[0]->property("recommended").toBool(), true);
        QCOMPARE(rows[1]->property("recommended").toBool(), false);
        QCOMPARE(textOf(m_ui.find(QStringLiteral("balanceAmount"))), u"12.5 μORV");
        screenshots(QStringLiteral("billing_wallet"));

        QQuickItem *amount = m_ui.find(QStringLiteral("balanceAmount"));
        TextLog amounts(amount);
        m_standIn.delay(0, 1500, 1, QStringLiteral("/billing/purchase/pro"));
        QList<QQuickItem *> buttons = findAll(QStringLiteral("buyButton"));
        QCOMPARE(buttons.size(), 2);
        // A purchase asks first, naming the package and its price; a cancel buys nothing.
        tap(buttons[1]);
        QTRY_VERIFY(shown(QStringLiteral("purchaseQuestion")));
        // The package name follows the service's label rule (Russian first), the sentence the language.
        QCOMPARE(textOf(shown(QStringLiteral("purchaseQuestion"))), u"Buy Про for €19.99?");
        QCOMPARE(textOf(shown(QStringLiteral("purchaseConfirm"))), u"Buy for €19.99");
        screenshots(QStringLiteral("billing_wallet_confirm"));
        answerPurchase(QStringLiteral("purchaseCancel"));
        QTest::qWait(200);
        QVERIFY(!buttons[1]->property("isLoading").toBool());
        QCOMPARE(recorded(m_standIn, 0, QStringLiteral("/billing/purchase/pro")).size(), 0);
        tap(buttons[1]);
        answerPurchase(QStringLiteral("purchaseConfirm"));
        QTRY_VERIFY(buttons[1]->property("isLoading").toBool());
        QVERIFY(!buttons[0]->isEnabled());
        QCOMPARE(findAll(QStringLiteral("packageRow")).size(), 2);
        tap(buttons[0]);
        screenshots(QStringLiteral("billing_wallet_buying"));
        QTRY_COMPARE_WITH_TIMEOUT(snackText(), u"Package purchased: 62.5 μORV", 10000);
        QTRY_COMPARE(textOf(amount), u"62.5 μORV");
        QTRY_COMPARE(textOf(findAll(QStringLiteral("txAmount")).value(0)), u"+50 μORV");
        QVERIFY2(!amounts.texts.contains(u"…"), qPrintable(amounts.texts.join(u',')));
        QCOMPARE(recorded(m_standIn, 0, QStringLiteral("/billing/purchase/starter")).size(), 0);
        QVERIFY(buttons[0]->isEnabled());

        QObject *vm = viewModelOf(QStringLiteral("walletScreen"));
        QVERIFY(vm);
        QSignalSpy notices(vm, SIGNAL(notice(QString,bool)));
        m_standIn.drop(0, 1, QStringLiteral("/billing/purchase/starter"));
        tap(buttons[0]);
        answerPurchase(QStringLiteral("purchaseConfirm"));
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, 10000);
        QCOMPARE(notices[0][0].toString(),
                 Localization::instance().current().errorNoConnection());
        QCOMPARE(notices[0][1].toBool(), true);
        QCOMPARE(snackText(), notices[0][0].toString());

        m_standIn.fail(0, 402, kRefusal, 1, QStringLiteral("/billing/purchase/starter"));
        tap(buttons[0]);
        answerPurchase(QStringLiteral("purchaseConfirm"));
        QTRY_VERIFY_WITH_TIMEOUT(sheetShown(), 10000);
        QTest::qWait(200);
        QCOMPARE(notices.size(), 1);
        click(QStringLiteral("cancelButton"));
        QTRY_COMPARE(notices.size(), 2);
        QCOMPARE(notices[1][1].toBool(), true);

        // None at all: "No operations", after a pull.
        seed(Json{{"transactions", Json::array()}});
        pull(m_ui.find(QStringLiteral("walletList")));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(shown(QStringLiteral("recentMessage"))), u"No operations",
                                  10000);

        // Scrolled to the end, where the list's own button is.
        QQuickItem *list = m_ui.find(QStringLiteral("walletList"));
        list->setProperty("contentY", std::max(0.0, list->property("contentHeight").toReal() -
                                                        list->height()));
        QTest::qWait(50);
        tap(shown(QStringLiteral("sectionAction")));
        QTRY_COMPARE(router().location(), u"/dashboard/billing/transactions");
        QTRY_VERIFY(shown(QStringLiteral("transactionsEmpty")));
    }

    // The wallet opened with "pro" marked, through its old location.
    void walletPreferredPro()
    {
        startSignedIn();
        router().go(QStringLiteral("/billing/wallet?preferred=pro"));
        QTRY_COMPARE(router().location(), u"/dashboard/billing/wallet?preferred=pro");
        QTRY_COMPARE_WITH_TIMEOUT(findAll(QStringLiteral("packageRow")).size(), 2, 10000);
        QCOMPARE(findAll(QStringLiteral("packageRow"))[1]->property("recommended").toBool(), true);
        QVERIFY(!findAll(QStringLiteral("packageRow"))[0]->property("recommended").toBool());
    }

    // Operations: the empty view, a pull that loads a long list, a failed load whose retry
    // loads again.
    void transactionsScreen()
    {
        seed(Json{{"transactions", Json::array()}});
        startSignedIn();
        router().go(QStringLiteral("/billing/transactions"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("transactionsEmpty")), 10000);
        screenshots(QStringLiteral("billing_transactions_empty"));
        seed(Json{{"transactionCount", 40}});
        pull(shown(QStringLiteral("transactionsEmpty")));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("transactionsList")), 10000);
        QCOMPARE(shown(QStringLiteral("transactionsList"))->property("count").toInt(), 40);
        screenshots(QStringLiteral("billing_transactions"));

        m_standIn.fail(0, 500, Json{{"error", "error.timeout"}}, 1,
                       QStringLiteral("/billing/transactions"));
        pull(shown(QStringLiteral("transactionsList")));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("transactionsFailed")), 10000);
        QVERIFY(!textOf(shown(QStringLiteral("transactionsError"))).isEmpty());
        screenshots(QStringLiteral("billing_transactions_error"));
        tap(shown(QStringLiteral("retryButton")));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("transactionsList")), 10000);
    }

    // A list longer than the rows made at first: scrolled down as a user does (wheel notches,
    // or drags of the content), it grows page by page to the last operation. The view's own
    // request for more rows never comes when the last row's delegate is a reused one.
    void transactionsScrollToTheEnd_data()
    {
        QTest::addColumn<bool>("wheel");
        QTest::newRow("wheel") << true;
        QTest::newRow("drag") << false;
    }
    void transactionsScrollToTheEnd()
    {
        QFETCH(bool, wheel);
        seed(Json{{"transactionCount", 250}});
        startSignedIn();
        router().go(QStringLiteral("/billing/transactions"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("transactionsList")), 10000);
        QQuickItem *list = shown(QStringLiteral("transactionsList"));
        QCOMPARE(list->property("count").toInt(), TransactionListModel::kPageRows);
        QQuickWindow *window = m_ui.window();
        const QPoint centre = list->mapToScene({list->width() / 2, list->height() / 2}).toPoint();
        const auto atEnd = [&] {
            return list->property("count").toInt() == 250 && list->property("atYEnd").toBool();
        };
        QElapsedTimer clock; // the wheel's speed follows the notches' times
        clock.start();
        // Notches or drags until the end; stops early at the end without more rows coming.
        for (int step = 0, still = 0; step < 1500 && !atEnd() && still < 50; ++step) {
            const bool wasAtEnd = list->property("atYEnd").toBool();
            still = wasAtEnd ? still + 1 : 0;
            const double before = list->property("contentY").toDouble();
            const int rowsBefore = list->property("count").toInt();
            if (wheel) {
                QWheelEvent notch(centre, window->mapToGlobal(centre), {}, {0, -120},
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                notch.setTimestamp(ulong(clock.elapsed()));
                QGuiApplication::sendEvent(window, &notch);
            } else {
                QTest::mousePress(window, Qt::LeftButton, {}, centre + QPoint(0, 150));
                for (int y = 1; y <= 6; ++y)
                    QTest::mouseMove(window, centre + QPoint(0, 150 - 50 * y));
                QTest::mouseRelease(window, Qt::LeftButton, {}, centre + QPoint(0, -150));
            }
            // Until the content has moved (or cannot): the next notch or drag goes on from there.
            // At the end, until the next page has come (a loaded machine answers slowly).
            (void)QTest::qWaitFor(
                [&] {
                    if (wasAtEnd)
                        return list->property("count").toInt() != rowsBefore;
                    return list->property("contentY").toDouble() != before ||
                           list->property("atYEnd").toBool();
                },
                1000);
        }
        QTRY_VERIFY2(atEnd(), qPrintable(QStringLiteral("%1 rows, at the end: %2")
                                             .arg(list->property("count").toInt())
                                             .arg(list->property("atYEnd").toBool())));
        auto *model = list->property("model").value<TransactionListModel *>();
        QVERIFY(model);
        QCOMPARE(model->data(model->index(249), TransactionListModel::TxIdRole).toString(),
                 u"tx-long-249");
    }

    // Price book: the spinner, the rows in their order, no connection with "Retry", an empty
    // list and no list at all as unavailable.
    void pricebookScreen()
    {
        seed(Json{{"pricebookRepeats", true}});
        startSignedIn();
        m_standIn.delay(0, 1500, 1, QStringLiteral("/billing/pricebook"));
        router().go(QStringLiteral("/billing/pricebook"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("pricebookSpinner")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("pricebookList")), 10000);
        QStringList subtitles;
        for (QQuickItem *item : findAll(QStringLiteral("pricebookSubtitle")))
            subtitles << textOf(item);
        QCOMPARE(subtitles, (QStringList{"$0.06 × 1.5 / minute", "$0.01 × 1.5 / request",
                                         "$0.12 × 1.5 / minute", "$0.30 × 1.3 / call",
                                         "$0.0001 × 2 / token", "$0.002 × 1.5 / 1K tokens",
                                         "$0.04 × 1.2 / image", "$0.08 × 1.2 / image"}));
        screenshots(QStringLiteral("billing_pricebook"));

        m_standIn.drop(0, kDroppedGet, QStringLiteral("/billing/pricebook"));
        router().go(QStringLiteral("/dashboard/settings"));
        router().go(QStringLiteral("/dashboard/billing/pricebook"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("pricebookFailed")), 10000);
        QCOMPARE(textOf(m_ui.find(QStringLiteral("pricebookError"))),
                 Localization::instance().current().errorNoConnection());
        screenshots(QStringLiteral("billing_pricebook_error"));
        // "Retry" asks again: an empty list; then a fresh visit: no list at all.
        seed(Json{{"pricebook", Json::array()}});
        tap(shown(QStringLiteral("retryButton")));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("pricebookUnavailable")), 10000);
        seed(Json{{"pricebook", nullptr}});
        router().go(QStringLiteral("/dashboard/settings"));
        router().go(QStringLiteral("/dashboard/billing/pricebook"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("pricebookUnavailable")), 10000);
    }

    // Switches: six rows from the service's list; a flip moves at once, a failed save moves
    // it back with one notice that the next failure replaces; the AI twin link opens its
    // screen and changes nothing.
    void aiTogglesScreen()
    {
        seed(Json{{"toggles", Json::array({Json{{"featureKey", "web_search"}, {"enabled", false}},
                                           Json{{"featureKey", "image_gen"}, {"enabled", true}}})}});
        startSignedIn();
        router().go(QStringLiteral("/settings/ai-toggles"));
        QTRY_COMPARE_WITH_TIMEOUT(findAll(QStringLiteral("featureSwitch")).size(), 6, 10000);
        QTRY_VERIFY(shown(QStringLiteral("featureSwitch")));
        QList<QQuickItem *> switches = findAll(QStringLiteral("featureSwitch"));
        QStringList values;
        for (QQuickItem *s : switches)
            values << (s->property("checked").toBool() ? "on" : "off");
        QCOMPARE(values, (QStringList{"on", "off", "on", "on", "on", "on"}));
        screenshots(QStringLiteral("billing_ai_toggles"));

        QQuickItem *twin = switches[2];
        m_standIn.delay(0, 800, 1, QStringLiteral("/billing/settings/toggles/ai_twin"));
        tap(twin);
        QTRY_VERIFY(!twin->property("checked").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(recorded(m_standIn, 0,
                                           QStringLiteral("/billing/settings/toggles/ai_twin"))
                                      .size(),
                                  1, 10000);
        QVERIFY(!twin->property("checked").toBool());

        m_standIn.drop(0, 2, QStringLiteral("/billing/settings/toggles/ai_twin"));
        tap(twin);
        QTRY_VERIFY_WITH_TIMEOUT(!snackText().isEmpty(), 10000);
        // The connection reached the service and was dropped: not the network's fault.
        QCOMPARE(snackText(), Localization::instance().current().errorServiceNotAnswering());
        QVERIFY(!twin->property("checked").toBool());
        tap(twin);
        QTest::qWait(500);
        QCOMPARE(findAll(QStringLiteral("snackBarText")).size(), 1);
        QVERIFY(!twin->property("checked").toBool());

        m_standIn.clearRequests(0);
        tap(shown(QStringLiteral("configureAiTwin")));
        QTRY_COMPARE(router().location(), u"/profile/ai-twin");
        QCOMPARE(recorded(m_standIn, 0, QStringLiteral("/billing/settings/toggles/ai_twin")).size(),
                 0);
    }
};

ORVEL_TEST(TstBillingClient)
#include "tst_billing_client.moc"
