// Box store figures: put, get and key scan over 10,000 entries, and a transaction of 100
// writes across two boxes. Run by hand: build/bench/bench_boxes
#include "core/storage/box_store.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace orvel;

namespace {
// Serves as the number of stored entries, the range of the keys and the iteration count of BM_Put.
constexpr int kEntries = 10000;

Json sampleValue(int i)
{
    return Json{{"id", "entry-" + std::to_string(i)}, {"title", "A note about something"},
                {"updatedAt", "2026-03-01T10:20:30.123Z"}, {"n", i}};
}

void BM_Put(benchmark::State &state)
{
    QTemporaryDir dir;
    // Declared after the directory, so the store is destroyed before its files are removed.
    BoxStore store(dir.path());
    Box &box = store.box(QStringLiteral("bench"));
    int i = 0;
    for (auto _ : state) {
        box.put(QStringLiteral("k%1").arg(i % kEntries), sampleValue(i));
        ++i;
    }
}
// The fixed count makes i run from 0 to 9999 once, so each put adds a new key. With a count chosen
// by the library, the remainder would wrap and later puts would overwrite.
BENCHMARK(BM_Put)->Iterations(kEntries);

void BM_Get(benchmark::State &state)
{
    QTemporaryDir dir;
    BoxStore store(dir.path());
    Box &box = store.box(QStringLiteral("bench"));
    std::vector<std::pair<QString, Json>> all;
    for (int i = 0; i < kEntries; ++i)
        all.emplace_back(QStringLiteral("k%1").arg(i), sampleValue(i));
    box.putAll(all);
    // The keys are formatted ahead of the loop so that building strings is not timed with the
    // lookup. The library may run more than 10,000 iterations, hence the remainder in the index:
    // iteration 10,000 reads k0 again.
    std::vector<QString> keys;
    for (const auto &[k, v] : all)
        keys.push_back(k);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(box.find(keys[size_t(i % kEntries)]));
        ++i;
    }
}
BENCHMARK(BM_Get);

void BM_KeyScan(benchmark::State &state)
{
    QTemporaryDir dir;
    BoxStore store(dir.path());
    Box &box = store.box(QStringLiteral("bench"));
    std::vector<std::pair<QString, Json>> all;
    for (int i = 0; i < kEntries; ++i)
        all.emplace_back(QStringLiteral("k%1").arg(i), sampleValue(i));
    box.putAll(all);
    for (auto _ : state)
        benchmark::DoNotOptimize(box.keys());
}
BENCHMARK(BM_KeyScan);

void BM_OpenBox(benchmark::State &state)
{
    QTemporaryDir dir;
    {
        // The inner scope destroys the writing store before the loop opens the same directory
        // again.
        BoxStore store(dir.path());
        std::vector<std::pair<QString, Json>> all;
        for (int i = 0; i < kEntries; ++i)
            all.emplace_back(QStringLiteral("k%1").arg(i), sampleValue(i));
        store.box(QStringLiteral("bench")).putAll(all);
    }
    for (auto _ : state) {
        // A new store for each iteration makes the box open from disk again; the time also
        // includes destroying the store.
        BoxStore store(dir.path());
        benchmark::DoNotOptimize(store.box(QStringLiteral("bench")).size());
    }
}
BENCHMARK(BM_OpenBox)->Unit(benchmark::kMillisecond);

void BM_Transaction100AcrossTwoBoxes(benchmark::State &state)
{
    QTemporaryDir dir;
    BoxStore store(dir.path());
    Box &a = store.box(QStringLiteral("a"));
    Box &b = store.box(QStringLiteral("b"));
    int round = 0;
    for (auto _ : state) {
        store.transaction([&] {
            for (int i = 0; i < 50; ++i) {
                // 50 passes with two puts give the 100 writes. The keys stay k0 to k49 while the
                // round shifts the values: k3 gets sampleValue(3) in round 0 and sampleValue(4) in
                // round 1, so a later round overwrites with changed data.
                a.put(QStringLiteral("k%1").arg(i), sampleValue(round + i));
                b.put(QStringLiteral("k%1").arg(i), sampleValue(round + i));
            }
        });
        ++round;
    }
}
BENCHMARK(BM_Transaction100AcrossTwoBoxes)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
