/*
 * Tests the billing state holders by writing each published state as a line of text and comparing
 * the full sequence. record() collects the lines with one of the describing functions, events go
 * in through add(), and the fake repository's calls are settled by index. Settling resumes the
 * holder at once, so those steps need no event loop. Pushes over the event bus arrive later and
 * are waited for.
 */
#include "features/billing/domain/billing_event_bus.h"
#include "features/billing/presentation/billing_blocs.h"
#include "support/test_registry.h"
#include "unit/billing/fake_billing_repository.h"

#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// Keeps the list's own order, so a reordered list fails the comparison. An empty list gives "[]".
QString describe(const QList<FeatureToggleEntity> &list)
{
    QStringList parts;
    for (const FeatureToggleEntity &t : list)
        parts << t.featureKey + (t.enabled ? ":1" : ":0");
    return u'[' + parts.join(u',') + u']';
}

// "a:1,b:0" → the switches.
QList<FeatureToggleEntity> switchesFrom(const QString &text)
{
    QList<FeatureToggleEntity> out;
    // Empty parts are skipped, so an empty text gives an empty list. Whatever follows the colon
    // counts as off unless it is exactly "1".
    for (const QString &part : text.split(u',', Qt::SkipEmptyParts))
        out << FeatureToggleEntity{part.section(u':', 0, 0), part.section(u':', 1) == u"1"};
    return out;
}

// The tests read back the text passed in: balance("10") shows up as "PurchaseSuccess 10".
WalletBalanceEntity balance(const QString &micro)
{
    return WalletBalanceEntity{micro + QStringLiteral("000000"), micro, std::nullopt, {}};
}

// Every state a holder published, one line each.
template <typename Bloc, typename Describe> QStringList *record(Bloc &bloc, Describe describeState)
{
    // The list belongs to the holder and is deleted with it, so the returned pointer must not be
    // used once the holder is gone.
    auto *lines = new QStringList;
    // Only states published after this connection are listed. The state the holder starts in never
    // appears.
    QObject::connect(&bloc, &Bloc::stateChanged, &bloc,
                     [&bloc, lines, describeState] { *lines << describeState(bloc.state()); });
    QObject::connect(&bloc, &QObject::destroyed, [lines] { delete lines; });
    return lines;
}

// A loaded state is written as the bare list and an error with its message. The remaining states
// fall through to their name, so every state type needs a name member.
QString togglesLine(const TogglesState &s)
{
    if (const auto *l = std::get_if<TogglesLoaded>(&s))
        return describe(l->toggles);
    if (const auto *e = std::get_if<TogglesError>(&s))
        return QStringLiteral("error ") + e->message;
    return QString::fromLatin1(std::visit([](const auto &x) { return x.name; }, s));
}

QString packagesLine(const PackagesState &s)
{
    if (const auto *l = std::get_if<PackagesLoaded>(&s))
        return QStringLiteral("PackagesLoaded ") + QString::number(l->packages.size());
    if (const auto *p = std::get_if<PurchaseInProgress>(&s))
        return QStringLiteral("PurchaseInProgress ") + p->packageId;
    // The balance is optional: a purchase can succeed without one, and that has to read
    // differently from a balance of zero.
    if (const auto *p = std::get_if<PurchaseSuccess>(&s))
        return QStringLiteral("PurchaseSuccess ") +
               (p->balance ? p->balance->balanceMicroOrv : QStringLiteral("no balance"));
    if (const auto *f = std::get_if<PurchaseFailed>(&s))
        return QStringLiteral("PurchaseFailed ") + f->message;
    if (const auto *e = std::get_if<PackagesError>(&s))
        return QStringLiteral("PackagesError ") + e->message;
    return QString::fromLatin1(std::visit([](const auto &x) { return x.name; }, s));
}

// Writes only the micro-ORV text of a balance, so a change in its other fields does not show in
// the recorded lines.
QString balanceLine(const BalanceState &s)
{
    if (const auto *l = std::get_if<BalanceLoaded>(&s))
        return QStringLiteral("BalanceLoaded ") + l->balance.balanceMicroOrv;
    if (const auto *e = std::get_if<BalanceError>(&s))
        return QStringLiteral("BalanceError ") + e->message;
    return QString::fromLatin1(std::visit([](const auto &x) { return x.name; }, s));
}

} // namespace

class TstBillingBlocs : public QObject
{
    Q_OBJECT
private slots:
    // The switches: the optimistic move, what is ignored, and the roll-back of a failed
    // change that must not undo another switch's change that went through.
    // Steps: "load", "toggle <key> <0|1>", "ok <call>", "fail <call> [api message]",
    // "loaded <call> <a:1,b:0>".
    void toggles_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("published");
        QTest::addColumn<QStringList>("calls");

        // Call 0 is never answered here, so the toggle meets a holder with no list to change.
        QTest::newRow("while loading: nothing sent or shown")
            << QStringList{"load", "toggle a 1"} << QStringList{"TogglesLoading"}
            << QStringList{"getToggles"};
        QTest::newRow("after a failed load: nothing sent or shown")
            << QStringList{"load", "fail 0", "toggle a 1"}
            << QStringList{"TogglesLoading", "error error.failedToLoadToggles"}
            << QStringList{"getToggles"};
        QTest::newRow("moves at once, nothing after success")
            << QStringList{"load", "loaded 0 a:0,b:0", "toggle a 1", "ok 1"}
            << QStringList{"TogglesLoading", "[a:0,b:0]", "[a:1,b:0]"}
            << QStringList{"getToggles", "setToggle a 1"};
        // The list would not change, so no third line is published, yet the request still goes
        // out.
        QTest::newRow("same value: nothing shown before the request")
            << QStringList{"load", "loaded 0 a:1", "toggle a 1", "ok 1"}
            << QStringList{"TogglesLoading", "[a:1]"} << QStringList{"getToggles", "setToggle a 1"};
        // A key missing from the list counts as on, so switching z on changes nothing visible.
        // There is then nothing to roll back either, and only the error and the list follow.
        QTest::newRow("unknown key: sent; a failure shows the error, then the same list")
            << QStringList{"load", "loaded 0 a:0", "toggle z 1", "fail 1"}
            << QStringList{"TogglesLoading", "[a:0]", "error error.failedToSaveToggle", "[a:0]"}
            << QStringList{"getToggles", "setToggle z 1"};
        // Switching z off differs from its assumed on, so it is added as z:0. The roll-back sets
        // it to z:1 and does not remove it, which is why the list ends longer than it was loaded.
        QTest::newRow("unlisted key switched off: moves at once, a failure puts it back on")
            << QStringList{"load", "loaded 0 a:0", "toggle z 0", "fail 1"}
            << QStringList{"TogglesLoading", "[a:0]", "[a:0,z:0]", "[a:0,z:1]",
                           "error error.failedToSaveToggle", "[a:0,z:1]"}
            << QStringList{"getToggles", "setToggle z 0"};
        // The restored list appears twice: once for the roll-back and once after the error, so
        // that the error does not stay as the last state.
        QTest::newRow("failure with the service's message snaps back")
            << QStringList{"load", "loaded 0 a:0,b:1", "toggle a 1", "fail 1 denied"}
            << QStringList{"TogglesLoading", "[a:0,b:1]", "[a:1,b:1]", "[a:0,b:1]",
                           "error denied", "[a:0,b:1]"}
            << QStringList{"getToggles", "setToggle a 1"};
        // Call 1 is the change of a and call 2 that of b, answered in reverse. The roll-back turns
        // [a:1,b:1] into [a:0,b:1]. Restoring the list from before the first click would give
        // [a:0,b:0] and lose b.
        QTest::newRow("two overlapping, the first fails: the second's change stays")
            << QStringList{"load", "loaded 0 a:0,b:0", "toggle a 1", "toggle b 1", "ok 2",
                           "fail 1 denied"}
            << QStringList{"TogglesLoading", "[a:0,b:0]", "[a:1,b:0]", "[a:1,b:1]", "[a:0,b:1]",
                           "error denied", "[a:0,b:1]"}
            << QStringList{"getToggles", "setToggle a 1", "setToggle b 1"};
        // The word "other" picks failOther(), whose text must not be shown.
        QTest::newRow("a decoding failure gives the own key")
            << QStringList{"load", "loaded 0 a:0", "toggle a 1", "fail 1 other"}
            << QStringList{"TogglesLoading", "[a:0]", "[a:1]", "[a:0]",
                           "error error.failedToSaveToggle", "[a:0]"}
            << QStringList{"getToggles", "setToggle a 1"};
    }
    void toggles()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, published);
        QFETCH(QStringList, calls);
        FakeBillingRepository repo;
        TogglesBloc bloc(repo);
        QStringList *lines = record(bloc, togglesLine);
        for (const QString &step : steps) {
            // Steps are split at spaces, so an error message in a step has to be a single word.
            const QStringList w = step.split(u' ');
            // A failure with a message becomes an API error. Without one, or with "other", it
            // becomes a decoding error, so the order of the two fail branches matters.
            if (w[0] == u"load")
                bloc.add(LoadToggles{});
            else if (w[0] == u"toggle")
                bloc.add(ToggleFeature{w[1], w[2] == u"1"});
            else if (w[0] == u"ok")
                repo.answer(w[1].toInt(), [](auto &) {});
            else if (w[0] == u"loaded")
                repo.answer(w[1].toInt(), [&](auto &c) { c.toggles = switchesFrom(w[2]); });
            else if (w[0] == u"fail" && w.size() > 2 && w[2] != u"other")
                repo.failApi(w[1].toInt(), w[2]);
            else if (w[0] == u"fail")
                repo.failOther(w[1].toInt());
        }
        QCOMPARE(*lines, published);
        // Checks the requests apart from the states, since a request can go out without any state
        // being published.
        QCOMPARE(repo.made(), calls);
    }

    // A purchase shows its outcome once, then the package list again; a purchase that went
    // through without a fresh balance is still a success; a second click during a purchase
    // buys nothing.
    void purchases()
    {
        // The call numbers below are 0 for the first purchase, 1 for the load, 2 and 3 for two
        // purchases of pro, 4 for the failed reload and 5 for the last purchase. The ignored
        // second click takes no number.
        FakeBillingRepository repo;
        PackagesBloc bloc(repo);
        QStringList *lines = record(bloc, packagesLine);

        // Before any list: ends on an empty list.
        bloc.add(PurchasePackage{QStringLiteral("starter")});
        bloc.add(PurchasePackage{QStringLiteral("starter")});
        // One entry after two clicks shows that the second was dropped and not queued.
        QCOMPARE(repo.made(), QStringList{"purchase starter"});
        QVERIFY(bloc.isPurchasing());
        repo.answer(0, [](auto &c) { c.purchased = balance(QStringLiteral("10")); });
        // Already false when answer() returns, because the holder finishes inside that call.
        QVERIFY(!bloc.isPurchasing());

        bloc.add(LoadPackages{});
        repo.answer(1, [](auto &c) {
            c.packages = {BillingPackageEntity{QStringLiteral("starter"), QStringLiteral("1"), 499,
                                               {}, {}},
                          BillingPackageEntity{QStringLiteral("pro"), QStringLiteral("5"), 1999,
                                               {}, {}}};
        });
        bloc.add(PurchasePackage{QStringLiteral("pro")});
        // Status 0 goes with a failure that has no HTTP answer. The message is still shown as it
        // is.
        repo.failApi(2, QStringLiteral("error.timeout"), 0);
        bloc.add(PurchasePackage{QStringLiteral("pro")});
        repo.answer(3, [](auto &c) { c.purchased = std::nullopt; });
        // A failed reload keeps the remembered list for the next outcome.
        bloc.add(LoadPackages{});
        // Publishes an error state but leaves the remembered two packages alone, which the
        // "PackagesLoaded 2" after the last purchase depends on.
        repo.failOther(4);
        bloc.add(PurchasePackage{QStringLiteral("pro")});
        repo.failOther(5);

        // Each purchase gives three lines: in progress, the outcome, then the list. The first ends
        // on "PackagesLoaded 0" because nothing had been loaded, the later ones on the two
        // packages from call 1.
        QCOMPARE(*lines, (QStringList{"PurchaseInProgress starter", "PurchaseSuccess 10",
                                      "PackagesLoaded 0", "PackagesLoading", "PackagesLoaded 2",
                                      "PurchaseInProgress pro", "PurchaseFailed error.timeout",
                                      "PackagesLoaded 2", "PurchaseInProgress pro",
                                      "PurchaseSuccess no balance", "PackagesLoaded 2",
                                      "PackagesLoading", "PackagesError error.failedToLoadPackages",
                                      "PurchaseInProgress pro",
                                      "PurchaseFailed error.failedToPurchasePackage",
                                      "PackagesLoaded 2"}));
        QCOMPARE(bloc.lastPackages().size(), 2);
    }

    // Balance pushes reload without a load state in between, arrive after the push returned,
    // and a failed reload replaces the balance shown; decoding failures get the own key.
    void balancePushes()
    {
        FakeBillingRepository repo;
        BillingEventBus bus;
        BalanceBloc bloc(bus, repo);
        QStringList *lines = record(bloc, balanceLine);
        // The dash stands for no balance to show, both before the first load and after a failed
        // one.
        QCOMPARE(bloc.chipText(), u"—");
        bloc.add(LoadBalance{});
        QCOMPARE(bloc.chipText(), u"…");
        repo.answer(0, [](auto &c) { c.balance = balance(QStringLiteral("12.5")); });
        QCOMPARE(bloc.chipText(), u"12.5 μORV");

        // The 999 in the event must never be shown. The push only triggers a reload, and the next
        // line recorded is the 20 answered for call 1.
        bus.pushBalance(BalanceChangedEvent{QStringLiteral("999")});
        QVERIFY(repo.calls.size() == 1); // not inside the push
        // Spins the event loop until the reload has been asked for. Answering call 1 before that
        // would throw.
        QTRY_COMPARE(int(repo.calls.size()), 2);
        repo.answer(1, [](auto &c) { c.balance = balance(QStringLiteral("20")); });
        // An event without a balance triggers a reload just the same.
        bus.pushBalance(BalanceChangedEvent{});
        QTRY_COMPARE(int(repo.calls.size()), 3);
        repo.failApi(2, QStringLiteral("error.noConnection"), 0);
        bloc.add(LoadBalance{});
        repo.failOther(3);

        // "BalanceLoading" stands only before the answers to the two LoadBalance events. The
        // reloads after pushes go straight from one result to the next, so the chip does not
        // flicker.
        QCOMPARE(*lines, (QStringList{"BalanceLoading", "BalanceLoaded 12.5", "BalanceLoaded 20",
                                      "BalanceError error.noConnection", "BalanceLoading",
                                      "BalanceError error.failedToLoadBalance"}));
        QCOMPARE(bloc.chipText(), u"—");
    }

    // Closed, destroyed or reset holders publish nothing of answers still on their way.
    void lateAnswersDropped()
    {
        // All holders here share one repository, so the numbers run on: 0 for the transactions, 1
        // for the closed holder, 2 and 3 for the global one.
        FakeBillingRepository repo;
        BillingEventBus bus;
        {
            auto bloc = std::make_unique<TransactionsBloc>(repo);
            bloc->add(LoadTransactions{});
            bloc.reset();
            repo.answer(0, [](auto &) {}); // must not touch the destroyed holder
        }
        BalanceBloc closed(bus, repo);
        // Stays valid after close(), since the list goes only when the holder is destroyed.
        QStringList *closedLines = record(closed, balanceLine);
        closed.add(LoadBalance{});
        closed.close();
        repo.answer(1, [](auto &c) { c.balance = balance(QStringLiteral("1")); });
        bus.pushBalance(BalanceChangedEvent{});
        // Pushes are handled later, so the loop needs time to run before the absence of a reload
        // means anything.
        QTest::qWait(10);
        QCOMPARE(*closedLines, QStringList{"BalanceLoading"});
        // Still two calls: the push made the closed holder ask for nothing.
        QCOMPARE(int(repo.calls.size()), 2);

        // Sign-out: back to the start, the previous account's answer dropped.
        BalanceBloc global(bus, repo);
        QStringList *lines = record(global, balanceLine);
        global.add(LoadBalance{});
        repo.answer(2, [](auto &c) { c.balance = balance(QStringLiteral("7")); });
        global.add(LoadBalance{});
        // Called while call 3 is open. It publishes "BalanceInitial" at once, and the 8 answered
        // afterwards must not replace it.
        global.reset();
        repo.answer(3, [](auto &c) { c.balance = balance(QStringLiteral("8")); });
        // The second "BalanceLoading" is followed by the reset, with no "BalanceLoaded 8"
        // anywhere.
        QCOMPARE(*lines, (QStringList{"BalanceLoading", "BalanceLoaded 7", "BalanceLoading",
                                      "BalanceInitial"}));
        QCOMPARE(global.chipText(), u"—");
    }

    // Transactions load, and fail by the error rule.
    void transactions()
    {
        FakeBillingRepository repo;
        TransactionsBloc bloc(repo);
        bloc.add(LoadTransactions{});
        // Read straight after add(), which shows that the loading state is set before the answer
        // comes.
        QCOMPARE(bloc.stateName(), u"TransactionsLoading");
        repo.answer(0, [](auto &c) { c.transactions = {BillingTransactionEntity{}}; });
        QCOMPARE(bloc.stateName(), u"TransactionsLoaded");
        bloc.add(LoadTransactions{});
        // An API error's message is passed on word for word, whatever its status.
        repo.failApi(1, QStringLiteral("Forbidden thing"), 403);
        QCOMPARE(bloc.stateName(), u"TransactionsError");
        QCOMPARE(bloc.message(), u"Forbidden thing");
    }
};

ORVEL_TEST(TstBillingBlocs)
#include "tst_billing_blocs.moc"
