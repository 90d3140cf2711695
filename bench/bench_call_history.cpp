/*
 * Times how long the call history model takes to come up from local data alone. A page of 50 calls
 * is saved through the cache service into a temporary box store, and a fake mesh repository holds
 * a generated list of records. Each iteration then builds a fresh view model on those two sources
 * and reads its row count. The box has to be open and the page saved before the loop starts.
 */
#include "core/storage/box_store.h"
#include "features/call_history/data/call_history_cache_service.h"
#include "features/call_history/presentation/call_history_view_model.h"
#include "features/mesh/data/mesh_services.h"
#include "l10n/localization.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace orvel;

namespace {

class BenchMesh final : public MeshCallHistoryRepository
{
public:
    QList<Json> list;
    QList<Json> entries() const override { return list; }
    QCoro::Task<QList<MeshCallHistoryEntry>> getAll() override { co_return {}; }
    QCoro::Task<> add(MeshCallHistoryEntry) override { co_return; }
    QList<MeshCallHistoryEntry> cached() const override { return {}; }
};

// Minutes run from 10 to 59, so they need no zero padding: i = 49 gives 09:59 and i = 50 is back
// at 09:10.
QList<Json> page(int count)
{
    QList<Json> out;
    for (int i = 0; i < count; ++i)
        out << Json{{"id", "s" + std::to_string(i)},
                    {"startedAt", "2026-01-05T09:" + std::to_string(10 + i % 50) + ":00Z"},
                    {"durationSec", 60 + i},
                    {"participants", Json::array({Json{{"userId", "u" + std::to_string(i)},
                                                       {"displayName", "Person " + std::to_string(i)},
                                                       {"avatarUrl", "https://a.test/" + std::to_string(i)}}})},
                    {"meetingSummary", Json{{"summary", "s"}, {"recordingUrl", ""}}}};
    return out;
}

// Starts go back one minute per record, newest first: i = 1 starts at 1767599940000. Even indexes
// are outgoing, and each fifth record, from the first on, ends as an unanswered invite.
QList<Json> meshRecords(int count)
{
    QList<Json> out;
    for (int i = 0; i < count; ++i)
        out << Json{{"callId", i + 1},
                    {"peerDevicePkBase64", "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA="},
                    {"peerName", nullptr},
                    {"isOutgoing", i % 2 == 0},
                    {"startedAt", 1767600000000LL - i * 60000LL},
                    {"durationSec", i % 300},
                    {"endReason", i % 5 == 0 ? "inviteTimeout" : "hangup"}};
    return out;
}

// From opening the screen's model to its first list: the cached page read, the mesh list
// merged, the rows filled (no service behind it).
void BM_HydrateAndMerge(benchmark::State &state)
{
    QTemporaryDir dir;
    BoxStore boxes(dir.path());
    CallHistoryCacheService cache(boxes);
    boxes.openRecreating(CallHistoryCacheService::kBoxName);
    auto saved = cache.saveHistory(page(50));
    BenchMesh mesh;
    mesh.list = meshRecords(int(state.range(0)));
    for (auto _ : state) {
        // Built anew in each iteration because the view model takes it by move.
        CallHistoryViewModel::Deps deps;
        deps.cache = &cache;
        deps.mesh = &mesh;
        CallHistoryViewModel vm(std::move(deps));
        // The count is read straight after construction with no turn of the event loop between, so
        // the benchmark covers what the constructor does at once, and the model's destruction.
        benchmark::DoNotOptimize(vm.entries()->rowCount());
    }
}
BENCHMARK(BM_HydrateAndMerge)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Set before the application is constructed, since that is when Qt picks its platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
