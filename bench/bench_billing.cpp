// The operations list, which the service sends whole (no paging): decoding N operations and
// filling the list model (first fill, and the same list again as a pull to refresh gives it),
// then, once, the operations screen with 1,000 of them to its first frame. Run it offscreen:
//
//     QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software build/bench/bench_billing
#include "features/billing/domain/billing_repository.h"
#include "features/billing/presentation/billing_blocs.h"
#include "features/billing/presentation/screens/billing_list_models.h"
#include "features/billing/presentation/screens/transactions_view_model.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <benchmark/benchmark.h>

#include <cstdio>

// Nothing else here names the Billing plugin, and the screen is loaded by URL at run time, so this
// import is what links the static QML module into the program.
Q_IMPORT_QML_PLUGIN(OrvelId_BillingPlugin)

using namespace orvel;

namespace {

// The index i % 7 below relies on there being seven names here, so the two have to change
// together.
const char *const kFeatures[] = {"voice_assistant", "web_search", "ai_twin", "outbound_call",
                                 "whisper_transcribe", "meeting_summary", "image_gen"};

// Operations as the service writes them: top-ups, charges for each feature, refunds.
std::string operationsText(int count)
{
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        // The remainder by 5 picks the type: 0 is a top-up, 4 a refund, 1 to 3 a charge. The
        // remainder by 7 picks amount and feature, so i = 4 gives a REFUND of 1250000 for
        // whisper_transcribe and i = 6 an AI_SPEND of 1750000 for image_gen. As 5 and 7 share no
        // factor, the mix repeats only after 35 entries.
        const bool topUp = i % 5 == 0;
        list.push_back(Json{{"id", "tx-" + std::to_string(i)},
                            {"type", topUp ? "TOPUP" : (i % 5 == 4 ? "REFUND" : "AI_SPEND")},
                            {"amountPlanck", std::to_string(250000 * (i % 7 + 1))},
                            {"featureKey", topUp ? Json(nullptr) : Json(kFeatures[i % 7])},
                            {"sessionId", nullptr},
                            {"createdAt", "2026-01-05T10:00:00.000Z"},
                            {"status", "COMPLETED"},
                            {"metadata", nullptr}});
    }
    return list.dump();
}

QList<BillingTransactionEntity> decode(const std::string &text)
{
    return listFromJson<BillingTransactionEntity>(Json::parse(text), "transactions");
}

void BM_DecodeAndFill(benchmark::State &state)
{
    // The text is built ahead of the loop, so only parsing, conversion and filling are timed.
    const std::string text = operationsText(int(state.range(0)));
    for (auto _ : state) {
        // A new model in each iteration keeps this a first fill; a shared one would measure the
        // refill that the next benchmark covers.
        TransactionListModel model;
        model.setTransactions(decode(text));
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_DecodeAndFill)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RefillSameList(benchmark::State &state)
{
    const QList<BillingTransactionEntity> list = decode(operationsText(int(state.range(0))));
    TransactionListModel model;
    // This untimed fill puts the rows in place, so each timed call hands the model a list equal to
    // the one it already has.
    model.setTransactions(list);
    for (auto _ : state)
        model.setTransactions(list);
}
BENCHMARK(BM_RefillSameList)->Arg(1000)->Unit(benchmark::kMillisecond);

// Answers the operations at once.
class ReadyRepository final : public BillingRepository
{
public:
    QList<BillingTransactionEntity> operations;
    // These coroutines never suspend, so each task is already finished when the caller gets it and
    // no waiting for a service enters the figures.
    QCoro::Task<WalletBalanceEntity> getBalance() override { co_return {}; }
    QCoro::Task<QList<BillingPackageEntity>> getPackages() override { co_return {}; }
    QCoro::Task<std::optional<WalletBalanceEntity>> purchase(QString) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<QList<BillingTransactionEntity>> getTransactions() override
    {
        // Returns a copy and leaves the member filled, so the list can be asked for again.
        co_return operations;
    }
    QCoro::Task<QList<PricebookItemEntity>> getPricebook() override { co_return {}; }
    QCoro::Task<QList<FeatureToggleEntity>> getToggles() override { co_return {}; }
    QCoro::Task<FeatureToggleEntity> setToggle(QString key, bool on) override
    {
        co_return FeatureToggleEntity{key, on};
    }
};

// From the screen's creation to its first frame with `count` operations loaded.
double screenToFirstFrameMs(QQmlEngine &engine, int count)
{
    // Declared before the view model whose bloc is built on it, so it is destroyed after them.
    ReadyRepository repository;
    repository.operations = decode(operationsText(count));
    QQuickWindow window;
    window.resize(1100, 800);
    window.show();
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/OrvelId/Billing/TransactionsScreen.qml")));
    // Loading errors show up here, before the timer starts; the caller gets -1 instead of a time.
    if (component.isError()) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return -1;
    }
    bool framed = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&framed] { framed = true; });
    // Lets the empty window show itself first, and the flag is then cleared, so that this start-up
    // work stays out of the measured time.
    QCoreApplication::processEvents();
    framed = false;

    QElapsedTimer timer;
    timer.start();
    auto viewModel = std::make_unique<TransactionsViewModel>(
        TransactionsViewModel::Deps{std::make_unique<TransactionsBloc>(repository)});
    // The page is declared after the view model it points to, so it is destroyed first, also on
    // the early return below.
    std::unique_ptr<QObject> page(component.createWithInitialProperties(
        {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(viewModel.get())}}));
    auto *item = qobject_cast<QQuickItem *>(page.get());
    if (!item)
        return -1;
    // An item created from a component has no visual parent; without this and a size of its own it
    // would not be drawn in the window.
    item->setParentItem(window.contentItem());
    item->setSize(window.size());
    // The first frame drawn after the rows are there.
    while (viewModel->status() != TransactionsViewModel::Shown)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Frames swapped while the rows were still loading have set the flag already. Clearing it now
    // and asking for an update makes the loop below wait for a frame that comes after the Shown
    // state.
    framed = false;
    item->window()->update();
    while (!framed)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // The style has to be chosen before any QML that imports Qt Quick Controls is loaded.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    QQmlEngine engine;
    // Lets the engine find modules in the resources, where the OrvelId ones live under
    // qrc:/OrvelId.
    engine.addImportPath(QStringLiteral("qrc:/"));
    for (int count : {1000, 10000}) {
        screenToFirstFrameMs(engine, count); // warms the engine's type and font caches
        std::printf("operations screen to first frame, %d operations: %.1f ms\n", count,
                    screenToFirstFrameMs(engine, count));
    }
    return 0;
}
