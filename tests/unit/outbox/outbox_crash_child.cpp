// A client process for the crash test: "queue" queues note creates and drains until it is
// killed; "boot" prepares the outbox as start-up does, drains, and reports what is left.
//   outbox_crash_child queue|boot DATA_DIR API_BASE [COUNT]
#include "core/storage/outbox_queue.h"
#include "core/storage/outbox_replay.h"
#include "core/utils/run_detached.h"
#include "features/notes/data/notes_local_data_source.h"
#include "features/notes/data/notes_outbox_replay_handler.h"
#include "features/notes/data/notes_remote_data_source.h"
#include "unit/api/http_test_support.h"

#include <QCoreApplication>
#include <QUuid>
#include <cstdio>

using namespace orvel;
using namespace orvel::test;

// Exit code 2 means too few arguments and 3 that secure storage did not initialise; otherwise the
// event loop's code is returned, which is 0 after quit().
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    const QString mode = args[1];
    const int count = args.size() > 4 ? args[4].toInt() : 200;

    FakeClock keyClock;
    FakeCredentialStore keyring(keyClock);
    PlatformDataProtector protector;
    BoxStore boxes(args[2]);
    SecureStorageDesktop storage(boxes, args[2], keyring, protector, keyClock);
    if (!runOnFakeClock(keyClock, storage.initialize()).isEmpty())
        return 3;
    SecureStorageService tokens(storage);
    ApiStack api({args[3]}, tokens);

    OutboxQueue queue(boxes, Clock::instance());
    OutboxReplayService replay(queue, Clock::instance());
    NotesLocalDataSource local(boxes);
    NotesRemoteDataSource remote(*api.dio);
    NotesOutboxReplayHandler handler(remote, local, queue);

    if (mode == u"queue") {
        // Every create is written before the drain starts, so a kill during the drain cannot cut
        // the set of queued notes short.
        boxes.transaction([&] {
            for (int i = 0; i < count; ++i) {
                OutboxOp op;
                op.opId = QUuid::createUuid().toString(QUuid::WithoutBraces);
                op.feature = QStringLiteral("notes");
                // Padded to three digits, so 200 notes run from note-000 to note-199, each with
                // its own id that the parent can count.
                op.entityId = QStringLiteral("note-%1").arg(i, 3, 10, QLatin1Char('0'));
                op.payload = Json{{"title", "t"}, {"content", std::to_string(i)}};
                // Creation times lie one millisecond apart, which gives the queue a definite
                // order.
                op.createdAt = IsoDateTime::fromMsSinceEpoch(1'700'000'000'000 + i);
                queue.replace(op);
            }
        });
        std::printf("queued\n");
        // Output to a pipe is buffered, and a killed process never flushes it, so the line is
        // pushed out at once.
        std::fflush(stdout);
    } else {
        // Records the killed process left in flight go back to pending here, before the drain
        // looks for work.
        queue.onBoot();
    }
    replay.registerHandler(handler);
    // Connected before the drain starts, so its end cannot be missed; without quit() the process
    // would never exit.
    QObject::connect(&replay, &OutboxReplayService::drainFinished, &app, [&] {
        std::printf("left %d\n", int(queue.pending().size()));
        std::fflush(stdout);
        app.quit();
    });
    runDetached(replay.drain(), QStringLiteral("[outbox] drain"));
    return app.exec();
}
