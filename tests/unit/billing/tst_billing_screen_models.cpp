#include "core/api/api_exception.h"
#include "features/billing/presentation/billing_blocs.h"
#include "features/billing/presentation/billing_formatters.h"
#include "features/billing/domain/billing_event_bus.h"
#include "features/billing/presentation/screens/ai_toggles_view_model.h"
#include "features/billing/presentation/screens/billing_list_models.h"
#include "features/billing/presentation/screens/billing_rows.h"
#include "features/billing/presentation/screens/pricebook_view_model.h"
#include "features/billing/presentation/screens/transactions_view_model.h"
#include "features/billing/presentation/screens/wallet_view_model.h"
#include "l10n/localization.h"
#include "support/fixed_time_zone.h"
#include "support/test_registry.h"
#include "unit/billing/fake_billing_repository.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

const AppLocalizations &en()
{
    return Localization::instance().current();
}

BillingPackageEntity package(const QString &id, qint64 cents,
                             QMap<QString, QString> label = {},
                             QMap<QString, QStringList> highlights = {})
{
    return BillingPackageEntity{id, QStringLiteral("1000000"), cents, std::move(label),
                                std::move(highlights)};
}

BillingTransactionEntity screenTx(const QString &id, const QString &type, const QString &amount,
                            std::optional<QString> feature = std::nullopt,
                            const QString &at = QStringLiteral("2025-02-02T08:35:00Z"))
{
    BillingTransactionEntity t;
    t.id = id;
    t.type = type;
    t.amountPlanck = amount;
    t.featureKey = std::move(feature);
    t.createdAt = at;
    return t;
}

PricebookItemEntity price(const QString &key, const QString &cost = QStringLiteral("0.01"),
                          const QString &unit = QStringLiteral("request"))
{
    return PricebookItemEntity{key, unit, cost, QStringLiteral("1.5"), QStringLiteral("1")};
}

// One role of every row, in row order.
QStringList column(const QAbstractItemModel &model, int role)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.index(row, 0).data(role).toString();
    return out;
}

WalletBalanceEntity balanceOf(const QString &micro, int recent = 0)
{
    WalletBalanceEntity b{micro + QStringLiteral("000000"), micro, std::nullopt, {}};
    for (int i = 0; i < recent; ++i)
        b.recentTx << screenTx(QStringLiteral("t%1").arg(i), QStringLiteral("TOPUP"),
                         QStringLiteral("1000000"));
    return b;
}

} // namespace

// What the billing screens' rows show, computed without a window, and their view-models over
// a repository that answers when the test says so.
class TstBillingScreenModels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Localization::instance().setLocaleName(QStringLiteral("en")); }

    // The name and selling points follow "ru", then "en", then the id, whatever the language.
    void packageTexts_data()
    {
        QTest::addColumn<BillingPackageEntity>("pkg");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("highlights");
        const QMap<QString, QStringList> both{{QStringLiteral("en"), {QStringLiteral("Fast")}},
                                              {QStringLiteral("ru"), {QStringLiteral("Быстро")}}};
        QTest::newRow("ru wins") << package(QStringLiteral("pro"), 1,
                                            {{QStringLiteral("en"), QStringLiteral("Pro")},
                                             {QStringLiteral("ru"), QStringLiteral("Про")}},
                                            both)
                                 << "Про" << QStringList{"Быстро"};
        QTest::newRow("en only")
            << package(QStringLiteral("pro"), 1, {{QStringLiteral("en"), QStringLiteral("Pro")}},
                       {{QStringLiteral("en"), {QStringLiteral("a"), QStringLiteral("b")}}})
            << "Pro" << QStringList{"a", "b"};
        QTest::newRow("neither") << package(QStringLiteral("pro"), 1,
                                            {{QStringLiteral("de"), QStringLiteral("Profi")}},
                                            {{QStringLiteral("de"), {QStringLiteral("x")}}})
                                 << "pro" << QStringList{};
        QTest::newRow("empty ru label")
            << package(QStringLiteral("pro"), 1,
                       {{QStringLiteral("ru"), QStringLiteral(" ")},
                        {QStringLiteral("en"), QStringLiteral("Pro")}})
            << "Pro" << QStringList{};
    }
    void packageTexts()
    {
        QFETCH(BillingPackageEntity, pkg);
        QFETCH(QString, name);
        QFETCH(QStringList, highlights);
        QCOMPARE(packageName(pkg), name);
        QCOMPARE(packageHighlights(pkg), highlights);
    }

    // Cents become "c / 100" with two digits, by integer arithmetic.
    void prices_data()
    {
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("text");
        QTest::newRow("500") << qint64(500) << "5.00";
        QTest::newRow("1999") << qint64(1999) << "19.99";
        QTest::newRow("990") << qint64(990) << "9.90";
        QTest::newRow("7") << qint64(7) << "0.07";
        QTest::newRow("0") << qint64(0) << "0.00";
        QTest::newRow("huge") << qint64(9007199254740993) << "90071992547409.93";
        QTest::newRow("smallest") << std::numeric_limits<qint64>::min()
                                  << "-92233720368547758.08";
    }
    void prices()
    {
        QFETCH(qint64, cents);
        QFETCH(QString, text);
        QCOMPARE(priceFromCents(cents), text);
    }

    // The sign comes from the type, never from the amount; the subtitle names a known
    // feature, an unknown key as itself, nothing without a key.
    void transactionRows_data()
    {
        QTest::addColumn<BillingTransactionEntity>("entry");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<bool>("credit");
        QTest::newRow("spend")
            << screenTx("a", "AI_SPEND", "1250000", QStringLiteral("web_search")) << "Charge"
            << "Assistant web search · 02.02.2025 14:05" << "-1.25 μORV" << false;
        QTest::newRow("spend written negative")
            << screenTx("a", "AI_SPEND", "-1250000", QStringLiteral("web_search")) << "Charge"
            << "Assistant web search · 02.02.2025 14:05" << "-1.25 μORV" << false;
        QTest::newRow("refund written negative")
            << screenTx("a", "REFUND", "-500000") << "Refund" << "02.02.2025 14:05" << "+0.5 μORV"
            << true;
        QTest::newRow("top-up") << screenTx("a", "TOPUP", "12500000") << "Top-up" << "02.02.2025 14:05"
                                << "+12.5 μORV" << true;
        QTest::newRow("unknown feature")
            << screenTx("a", "AI_SPEND", "1", QStringLiteral("image_gen")) << "Charge"
            << "image_gen · 02.02.2025 14:05" << "-0.000001 μORV" << false;
    }
    void transactionRows()
    {
        QFETCH(BillingTransactionEntity, entry);
        FixedTimeZone zone;
        const TransactionRowTexts row = transactionRowTexts(en(), entry);
        QTEST(row.title, "title");
        QTEST(row.subtitle, "subtitle");
        QTEST(row.amount, "amount");
        QTEST(row.credit, "credit");
    }

    // Known keys in their fixed order with the last repeat winning, then the others in the
    // order received, repeats kept; units named exactly or shown as received.
    void pricebook()
    {
        QList<PricebookItemEntity> items{
            price(QStringLiteral("web_search")), price(QStringLiteral("image_gen"), "1"),
            price(QStringLiteral("ai_twin"), "first"), price(QStringLiteral("voice_assistant")),
            price(QStringLiteral("image_gen"), "2"), price(QStringLiteral("ai_twin"), "second")};
        QStringList order;
        for (const PricebookItemEntity &i : pricebookOrder(items))
            order << i.featureKey + u'=' + i.costUsdPerUnit;
        QCOMPARE(order, (QStringList{"voice_assistant=0.01", "web_search=0.01", "ai_twin=second",
                                     "image_gen=1", "image_gen=2"}));

        PricebookListModel model;
        QAbstractItemModelTester tester(&model);
        model.setItems(items);
        QCOMPARE(column(model, PricebookListModel::TitleRole),
                 (QStringList{"Voice assistant", "Assistant web search", "Voice twin", "image_gen",
                              "image_gen"}));
        model.setItems({price(QStringLiteral("x"), QStringLiteral("0.002"),
                              QStringLiteral("tokens_1k"))});
        QCOMPARE(column(model, PricebookListModel::SubtitleRole),
                 QStringList{"$0.002 × 1.5 / 1K tokens"});
        QCOMPARE(column(model, PricebookListModel::PriceRole), QStringList{"$0.002"});

        const QList<std::pair<QString, QString>> units{
            {"minute", "minute"},   {"request", "request"},     {"token", "token"},
            {"token_1k", "1K tokens"}, {"tokens_1k", "1K tokens"}, {"call", "call"},
            {"Minute", "Minute"},   {"<b>x</b>", "<b>x</b>"}};
        for (const auto &[unit, label] : units)
            QCOMPARE(unitLabel(en(), unit), label);
    }

    // Six rows in the fixed order; a missing entry is on, an extra key adds no row, and with
    // no list loaded no row claims a value.
    void toggles()
    {
        const QList<FeatureToggleEntity> list{{QStringLiteral("web_search"), false},
                                              {QStringLiteral("image_gen"), false}};
        AiToggleListModel model;
        QAbstractItemModelTester tester(&model);
        QCOMPARE(column(model, AiToggleListModel::KnownRole), QStringList(6, "false"));
        model.setToggles(list);
        QCOMPARE(column(model, AiToggleListModel::FeatureKeyRole), billingFeatureKeys());
        QCOMPARE(column(model, AiToggleListModel::EnabledRole),
                 (QStringList{"true", "false", "true", "true", "true", "true"}));
        QCOMPARE(column(model, AiToggleListModel::TitleRole).at(2), u"Voice twin (AI Twin)");
        QCOMPARE(column(model, AiToggleListModel::TitleRole).at(3), u"Outbound calling bot");
        QCOMPARE(column(model, AiToggleListModel::SubtitleRole).at(1), u"(used by the assistant)");
        QCOMPARE(column(model, AiToggleListModel::ConfigureLinkRole),
                 (QStringList{"false", "false", "true", "false", "false", "false"}));
        // A later entry of a key wins.
        model.setToggles(QList<FeatureToggleEntity>{{QStringLiteral("ai_twin"), false},
                                                    {QStringLiteral("ai_twin"), true}});
        QCOMPARE(column(model, AiToggleListModel::EnabledRole), QStringList(6, "true"));
    }

    // The service's whole list keeps every row, a repeated id included; the wallet's list
    // stops at five.
    void transactionModel()
    {
        TransactionListModel all;
        TransactionListModel five(WalletViewModel::kRecentRows);
        QAbstractItemModelTester t1(&all);
        QAbstractItemModelTester t2(&five);
        QList<BillingTransactionEntity> list;
        for (int i = 0; i < 8; ++i)
            list << screenTx(QStringLiteral("t%1").arg(i), "TOPUP", "1000000");
        list << screenTx("t0", "AI_SPEND", "1");
        all.setTransactions(list);
        five.setTransactions(list);
        QCOMPARE(all.rowCount(), 9);
        QCOMPARE(five.rowCount(), 5);
        QCOMPARE(column(all, TransactionListModel::AmountRole).last(), u"-0.000001 μORV");
    }

    // A long list is shown a page at a time as the view asks; a new list keeps the rows shown
    // so far (a refresh does not jump back to the first page), tells only the changed row and
    // shows its new values, and never shows more than it has. The caller's list changed
    // afterwards changes no row.
    void transactionModelPages()
    {
        TransactionListModel all;
        TransactionListModel five(WalletViewModel::kRecentRows);
        QAbstractItemModelTester tester(&all);
        QList<BillingTransactionEntity> list;
        for (int i = 0; i < 250; ++i)
            list << screenTx(QStringLiteral("t%1").arg(i), "TOPUP", "1000000");
        list[180] = screenTx("t3", "AI_SPEND", "1"); // a repeat on a later page keeps its row
        all.setTransactions(list);
        five.setTransactions(list);
        QCOMPARE(five.rowCount(), 5);
        QVERIFY(!five.canFetchMore({}));
        QCOMPARE(all.rowCount(), TransactionListModel::kPageRows);
        QVERIFY(all.canFetchMore({}));
        QSignalSpy inserted(&all, &QAbstractItemModel::rowsInserted);
        all.fetchMore({});
        QCOMPARE(all.rowCount(), 2 * TransactionListModel::kPageRows);
        // The page is one insert after the last row.
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted[0][1].toInt(), TransactionListModel::kPageRows);
        QCOMPARE(inserted[0][2].toInt(), 2 * TransactionListModel::kPageRows - 1);
        all.fetchMore({});
        QCOMPARE(all.rowCount(), 250);
        QVERIFY(!all.canFetchMore({}));
        const QStringList ids = column(all, TransactionListModel::TxIdRole);
        QCOMPARE(ids.last(), u"t249");
        QCOMPARE(ids[180], u"t3");
        QCOMPARE(column(all, TransactionListModel::AmountRole)[180], u"-0.000001 μORV");

        QSignalSpy changed(&all, &QAbstractItemModel::dataChanged);
        QSignalSpy removed(&all, &QAbstractItemModel::rowsRemoved);
        list[150] = screenTx(QStringLiteral("t150"), "TOPUP", "2000000");
        all.setTransactions(list);
        QCOMPARE(all.rowCount(), 250);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), 150);
        QCOMPARE(column(all, TransactionListModel::AmountRole)[150], u"+2 μORV");
        QCOMPARE(column(all, TransactionListModel::AmountRole)[149], u"+1 μORV");
        list[149] = screenTx(QStringLiteral("t149"), "AI_SPEND", "5");
        QCOMPARE(column(all, TransactionListModel::AmountRole)[149], u"+1 μORV");

        all.setTransactions(list.mid(0, 40));
        QCOMPARE(all.rowCount(), 40);
        QVERIFY(!all.canFetchMore({}));
    }

    // An id that looks like a repeat's key ("t5#2") and a repeat of "t5" on one page: the
    // repeat's key was taken, its row dropped, and paging by row count then showed an
    // operation twice on the next page. Every operation shows once, in order.
    void transactionKeysThatCollide()
    {
        TransactionListModel all;
        QAbstractItemModelTester tester(&all);
        QList<BillingTransactionEntity> list;
        const auto op = [](const QString &id, int n) {
            return screenTx(id, "TOPUP", QString::number(qint64(n) * 1000000));
        };
        for (int i = 0; i < 230; ++i)
            list << op(QStringLiteral("t%1").arg(i), i + 1);
        list[7] = op(QStringLiteral("t5#2"), 8);
        list[40] = op(QStringLiteral("t5"), 41);
        list[41] = op(QStringLiteral("t5"), 42);
        all.setTransactions(list);
        QCOMPARE(all.rowCount(), TransactionListModel::kPageRows);
        while (all.canFetchMore({}))
            all.fetchMore({});
        QStringList amounts;
        for (int i = 0; i < list.size(); ++i)
            amounts << QStringLiteral("+%1 μORV").arg(i + 1);
        QCOMPARE(column(all, TransactionListModel::AmountRole), amounts);
        QCOMPARE(column(all, TransactionListModel::TxIdRole)[41], u"t5");
    }

    // A purchase: the bought row busy, the others without action, every row kept; then the
    // notice with the new total, the balance read again without "…"; a second buy while one
    // runs does nothing; a failure gives the resolved text; a success without a balance still
    // says so and reads the balance.
    void walletPurchase()
    {
        FakeBillingRepository repo;
        BillingEventBus bus;
        WalletViewModel::Deps deps;
        deps.balance = std::make_unique<BalanceBloc>(bus, repo);
        deps.packages = std::make_unique<PackagesBloc>(repo);
        deps.preferred = QStringLiteral("starter");
        WalletViewModel vm(std::move(deps));
        QAbstractItemModelTester tester(vm.packages());
        QSignalSpy notices(&vm, &WalletViewModel::notice);
        QCOMPARE(repo.made(), (QStringList{"getBalance", "getPackages"}));
        QCOMPARE(vm.balanceText(), u"…");
        QCOMPARE(vm.packagesStatus(), WalletViewModel::PackagesWaiting);
        repo.answer(0, [](auto &c) { c.balance = balanceOf("12.5", 8); });
        repo.answer(1, [](auto &c) {
            c.packages = {package("starter", 499), package("pro", 1999)};
        });
        QCOMPARE(vm.balanceText(), u"12.5 μORV");
        QCOMPARE(vm.recent()->rowCount(), 5);
        const PackageListModel &rows = *vm.packages();
        QCOMPARE(column(rows, PackageListModel::RecommendedRole), (QStringList{"true", "false"}));
        QCOMPARE(column(rows, PackageListModel::BuyLabelRole),
                 (QStringList{"Buy for €4.99", "Buy for €19.99"}));

        vm.buy(QStringLiteral("pro"));
        vm.buy(QStringLiteral("starter"));
        QCOMPARE(repo.made().mid(2), QStringList{"purchase pro"});
        QCOMPARE(vm.packagesStatus(), WalletViewModel::PackagesShown);
        QCOMPARE(column(rows, PackageListModel::PackageIdRole), (QStringList{"starter", "pro"}));
        QCOMPARE(column(rows, PackageListModel::BusyRole), (QStringList{"false", "true"}));
        QCOMPARE(column(rows, PackageListModel::ActionableRole), (QStringList{"false", "false"}));

        QStringList seenBalances;
        connect(&vm, &WalletViewModel::balanceChanged, &vm,
                [&] { seenBalances << vm.balanceText(); });
        repo.answer(2, [](auto &c) { c.purchased = balanceOf("62.5", 1); });
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), u"Package purchased: 62.5 μORV");
        QCOMPARE(notices.at(0).at(1).toBool(), false);
        QCOMPARE(column(rows, PackageListModel::ActionableRole), (QStringList{"true", "true"}));
        QCOMPARE(repo.made().mid(3), QStringList{"getBalance"});
        repo.answer(3, [](auto &c) { c.balance = balanceOf("62.5", 1); });
        QCOMPARE(vm.recent()->rowCount(), 1);
        QVERIFY2(!seenBalances.contains(u"…"), qPrintable(seenBalances.join(u',')));
        QCOMPARE(vm.balanceText(), u"62.5 μORV");

        vm.buy(QStringLiteral("starter"));
        repo.failApi(4, QStringLiteral("error.noConnection"), 0);
        QCOMPARE(notices.size(), 2);
        QCOMPARE(notices.at(1).at(0).toString(), en().errorNoConnection());
        QCOMPARE(notices.at(1).at(1).toBool(), true);
        QCOMPARE(rows.rowCount(), 2);

        vm.buy(QStringLiteral("starter"));
        repo.answer(5, [](auto &c) { c.purchased = std::nullopt; });
        QCOMPARE(notices.at(2).at(0).toString(), u"Package purchased: — μORV");
        QCOMPARE(repo.made().mid(6), QStringList{"getBalance"});
        QCOMPARE(vm.balanceText(), u"…");
    }

    // Failures: the balance shows "—" and the text, the packages their text; unknown keys
    // unchanged; the recent list shows "—" outside a loaded balance, "No operations" when
    // empty; a pull asks both again.
    void walletFailures()
    {
        FakeBillingRepository repo;
        BillingEventBus bus;
        WalletViewModel vm({std::make_unique<BalanceBloc>(bus, repo),
                            std::make_unique<PackagesBloc>(repo), std::nullopt, {}});
        repo.failApi(0, QStringLiteral("error.timeout"));
        repo.failOther(1);
        QCOMPARE(vm.balanceText(), u"—");
        QCOMPARE(vm.balanceError(), en().errorTimeout());
        QCOMPARE(vm.recentStatus(), WalletViewModel::RecentUnavailable);
        QCOMPARE(vm.packagesStatus(), WalletViewModel::PackagesFailed);
        QCOMPARE(vm.packagesError(), PackagesBloc::kFailedToLoad);
        vm.refresh();
        QCOMPARE(repo.made().mid(2), (QStringList{"getBalance", "getPackages"}));
        QCOMPARE(vm.balanceText(), u"…");
        repo.answer(2, [](auto &c) { c.balance = balanceOf("0"); });
        repo.answer(3, [](auto &) {});
        QCOMPARE(vm.recentStatus(), WalletViewModel::RecentEmpty);
        QCOMPARE(vm.packagesStatus(), WalletViewModel::PackagesEmpty);
    }

    // Operations: the fallback key unchanged, then the rows after a reload.
    void transactions()
    {
        FakeBillingRepository repo;
        TransactionsViewModel vm({std::make_unique<TransactionsBloc>(repo)});
        QCOMPARE(vm.status(), TransactionsViewModel::Waiting);
        repo.failOther(0);
        QCOMPARE(vm.status(), TransactionsViewModel::Failed);
        QCOMPARE(vm.errorText(), u"error.failedToLoadTransactions");
        vm.reload();
        repo.answer(1, [](auto &) {});
        QCOMPARE(vm.status(), TransactionsViewModel::Empty);
        vm.reload();
        repo.answer(2, [](auto &c) { c.transactions = {screenTx("a", "TOPUP", "1")}; });
        QCOMPARE(vm.status(), TransactionsViewModel::Shown);
        QCOMPARE(vm.transactions()->rowCount(), 1);
    }

    // One request at a time: "Retry" replaces it (the old answer is dropped); no connection
    // shows its text, a failure without a message its own description; an empty list is
    // unavailable.
    void pricebookRequest()
    {
        FakeBillingRepository repo;
        PricebookViewModel vm({&repo});
        QCOMPARE(vm.status(), PricebookViewModel::Waiting);
        repo.fail(0, std::make_exception_ptr(ApiException::noConnection()));
        QCOMPARE(vm.status(), PricebookViewModel::Failed);
        QCOMPARE(vm.errorText(), en().errorNoConnection());
        vm.retry();
        QCOMPARE(vm.status(), PricebookViewModel::Waiting);
        vm.retry();
        repo.answer(2, [](auto &c) { c.pricebook = {price(QStringLiteral("ai_twin"))}; });
        repo.answer(1, [](auto &c) { c.pricebook = {}; });
        QCOMPARE(vm.status(), PricebookViewModel::Shown);
        QCOMPARE(vm.items()->rowCount(), 1);
        vm.retry();
        repo.answer(3, [](auto &) {});
        QCOMPARE(vm.status(), PricebookViewModel::Unavailable);
        vm.retry();
        repo.failOther(4);
        QCOMPARE(vm.errorText(), u"odd answer");
    }

    // Switches: after a failed load no row claims a value and a flip sends nothing; a failed
    // save puts the switch back, keeps the rows of the last list and says why once.
    void toggleSwitches()
    {
        FakeBillingRepository repo;
        QStringList pushed;
        AiTogglesViewModel vm(
            {std::make_unique<TogglesBloc>(repo), [&](const QString &l) { pushed << l; }});
        QSignalSpy failed(&vm, &AiTogglesViewModel::failed);
        QVERIFY(vm.loading());
        repo.failApi(0, QStringLiteral("error.noConnection"), 0);
        QVERIFY(!vm.loading());
        QCOMPARE(failed.size(), 1);
        QCOMPARE(column(*vm.toggles(), AiToggleListModel::KnownRole), QStringList(6, "false"));
        vm.setEnabled(QStringLiteral("ai_twin"), false);
        QCOMPARE(repo.made(), QStringList{"getToggles"});

        vm.bloc().add(LoadToggles{});
        repo.answer(1, [](auto &c) { c.toggles = {{QStringLiteral("web_search"), false}}; });
        QStringList seen;
        connect(vm.toggles(), &QAbstractItemModel::dataChanged, &vm, [&] {
            seen << column(*vm.toggles(), AiToggleListModel::EnabledRole).join(u"");
        });
        vm.setEnabled(QStringLiteral("ai_twin"), false);
        QCOMPARE(column(*vm.toggles(), AiToggleListModel::EnabledRole).at(2), u"false");
        repo.failApi(2, QStringLiteral("error.noConnection"), 0);
        QCOMPARE(failed.size(), 2);
        QCOMPARE(failed.last().at(0).toString(), en().errorNoConnection());
        QCOMPARE(column(*vm.toggles(), AiToggleListModel::KnownRole), QStringList(6, "true"));
        QCOMPARE(column(*vm.toggles(), AiToggleListModel::EnabledRole),
                 (QStringList{"true", "false", "true", "true", "true", "true"}));
        // Never every switch on in between.
        QVERIFY2(!seen.contains(u"truetruetruetruetruetrue"), qPrintable(seen.join(u' ')));

        vm.openAiTwin();
        QCOMPARE(pushed, QStringList{"/profile/ai-twin"});
        QCOMPARE(repo.made().size(), 3);
    }
};

ORVEL_TEST(TstBillingScreenModels)
#include "tst_billing_screen_models.moc"
