// Outbox figures: queue 1,000 note creates, then drain them against the local stand-in.
// Run by hand from a build with tests: build/bench/bench_outbox
#include "core/storage/outbox_queue.h"
#include "core/storage/outbox_replay.h"
#include "core/utils/run_detached.h"
#include "features/notes/data/notes_local_data_source.h"
#include "features/notes/data/notes_outbox_replay_handler.h"
#include "features/notes/data/notes_remote_data_source.h"
#include "unit/api/http_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <cstdio>

using namespace orvel;
using namespace orvel::test;

// Times two phases over the same records: putting note operations into the queue, then replaying
// them over HTTP through the notes handler until the replay service reports that it has finished.
// Queue, local notes and token service share the vault's boxes, while the handler ties the remote
// source, local source and queue together. Exits with 1 if the local server cannot start.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    constexpr int kRecords = 1000;
    StandIn standIn(1);
    if (!standIn.start()) {
        std::fprintf(stderr, "stand-in: %s\n", qPrintable(standIn.error()));
        return 1;
    }
    TokenVault vault;
    ApiStack api({standIn.baseUrl(0).toString()}, vault.service);
    OutboxQueue queue(vault.boxes, Clock::instance());
    OutboxReplayService replay(queue, Clock::instance());
    NotesLocalDataSource local(vault.boxes);
    NotesRemoteDataSource remote(*api.dio);
    NotesOutboxReplayHandler handler(remote, local, queue);
    // The handler has to be registered before the drain starts, since it is what carries the notes
    // operations to the remote source.
    replay.registerHandler(handler);

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kRecords; ++i) {
        // Each record has its own opId and entityId, and createdAt rises by 1 ms per record, so
        // all of them are distinct and ordered in time.
        OutboxOp op;
        op.opId = QStringLiteral("op-%1").arg(i);
        op.feature = QStringLiteral("notes");
        op.entityId = QStringLiteral("note-%1").arg(i);
        op.payload = Json{{"title", "t"}, {"content", "some text of a note"}};
        op.createdAt = IsoDateTime::fromMsSinceEpoch(1'700'000'000'000 + i);
        queue.replace(op);
    }
    // restart() returns the queueing time and sets the clock back to zero, so the drain figure
    // does not include it.
    const qint64 queuedMs = timer.restart();
    // A plain event loop: QTest's waits sleep between turns and would measure themselves.
    QEventLoop loop;
    // Connected before the drain begins, because this signal is the only thing here that ends the
    // loop.
    QObject::connect(&replay, &OutboxReplayService::drainFinished, &loop, &QEventLoop::quit);
    runDetached(replay.drain(), QStringLiteral("bench"));
    loop.exec();
    const qint64 drainedMs = timer.elapsed();
    // Converts whole milliseconds to microseconds per record: 50 ms for 1,000 records prints as
    // 50.0 us each.
    std::printf("queue %d records: %lld ms (%.1f us each)\n", kRecords, qint64(queuedMs),
                queuedMs * 1000.0 / kRecords);
    // The count left shows whether the drain figure covers the full set: anything above 0 means
    // some operations are still pending.
    std::printf("drain %d records: %lld ms (%.2f ms each), %d left\n", kRecords, drainedMs,
                double(drainedMs) / kRecords, int(queue.pending().size()));
    return 0;
}
