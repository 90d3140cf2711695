// A client process for the local-first crash test, over DATA_DIR against API_BASE.
//   local_first_crash_child work DATA_DIR API_BASE SEED
//     refreshes, creates, deletes and drains at random until it is killed; prints "ready"
//     once the store is open.
//   local_first_crash_child settle DATA_DIR API_BASE
//     boots the outbox, drains, refreshes, and prints {"local":[ids],"queued":n}.
#include "core/storage/json_text_record.h"
#include "core/utils/run_detached.h"
#include "unit/local_first/local_first_support.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <cstdio>

using namespace orvel;
using namespace orvel::test;

namespace {

// Members are declared in dependency order, each built from ones above it: `remote` takes
// `api.dio`, and `handler` needs `remote`, `local` and `queue`.
struct Child
{
    // Drives only the keyring and the secure storage; queue, replay and repository run on
    // `Clock::instance()`, so their waits take real time.
    FakeClock keyClock;
    FakeCredentialStore keyring{keyClock};
    PlatformDataProtector protector;
    BoxStore boxes;
    SecureStorageDesktop storage;
    SecureStorageService tokens{storage};
    ApiStack api;
    OutboxQueue queue{boxes, Clock::instance()};
    OutboxReplayService replay{queue, Clock::instance()};
    CalendarLocalDataSource local{boxes};
    CalendarRemoteDataSource remote{*api.dio};
    CalendarRepositoryImpl repository{local, remote, queue, newTestId, Clock::instance()};
    CalendarOutboxReplayHandler handler{remote, local, queue};

    Child(const QString &dir, const QString &base)
        : boxes(dir), storage(boxes, dir, keyring, protector, keyClock),
          api(QStringList{base}, tokens)
    {
        // Must happen before the first drain. Calendar is enough, since every operation this
        // process queues is a calendar one.
        replay.registerHandler(handler);
    }

    // What creating an event does: the pending copy and its queued creation land together.
    void createLocally(QRandomGenerator &random)
    {
        const IsoDateTime now = IsoDateTime::fromQDateTime(QDateTime::currentDateTimeUtc());
        // The start lies 0 to 1439 whole hours ahead, since 3'600'000'000 microseconds make one
        // hour: a draw of 48 gives two days from now.
        CalendarEventEntity e = localEvent(
            newTestId(),
            IsoDateTime::fromMicrosSinceEpoch(now.microsSinceEpoch()
                                              + qint64(random.bounded(24 * 60)) * 3'600'000'000LL),
            QStringLiteral("made here"), true);
        OutboxOp op = queuedOp(QStringLiteral("calendar"), OutboxOpKind::create, e.id);
        // Replaces the fixed time that `queuedOp` sets, so operations carry their real age.
        op.createdAt = now;
        op.payload = Json{{"title", toStd(e.title)},
                          {"type", "EVENT"},
                          {"startAt", toStd(e.startAt.toIsoString())},
                          {"allDay", false},
                          {"contactIds", Json::array()},
                          {"createdBy", "MANUAL"}};
        // A kill between two separate writes could leave a pending event with nothing queued to
        // send it.
        boxes.transaction([&] {
            local.upsert(e);
            queue.enqueue(op);
        });
    }
};

QCoro::Task<> work(Child &c, quint32 seed)
{
    QRandomGenerator random(seed);
    c.queue.onBoot();
    std::printf("ready\n");
    // Output to a pipe is buffered, so without the flush a waiting parent might not see the line
    // before the kill.
    std::fflush(stdout);
    for (;;) {
        // Out of 100: 30 refresh, 30 create, 25 delete and 15 drain. A pick of 60 deletes, 85
        // drains.
        const int pick = int(random.bounded(100));
        if (pick < 30) {
            co_await c.repository.refresh();
        } else if (pick < 60) {
            c.createLocally(random);
        } else if (pick < 85) {
            const auto all = c.local.getAll();
            if (!all.isEmpty())
                c.repository.removeNow(all.at(int(random.bounded(quint32(all.size())))).id);
        } else {
            co_await c.replay.drain();
        }
        // Creating and deleting await nothing themselves, so in those rounds this is the only
        // point where the loop can suspend.
        co_await Clock::instance().sleep(int(random.bounded(5)));
    }
}

QCoro::Task<> settle(Child &c)
{
    c.queue.onBoot();
    // Local changes are sent before the service's list is fetched; ids and queue size are read
    // after both.
    co_await c.replay.drain();
    co_await c.repository.refresh();
    Json ids = Json::array();
    for (const auto &e : c.local.getAll())
        ids.push_back(toStd(e.id));
    const Json out{{"local", ids}, {"queued", c.queue.pending().size()}};
    std::printf("%s\n", dumpJson(out).toUtf8().constData());
    std::fflush(stdout);
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The seed is not counted here: `args.value(4)` yields an empty string when it is absent,
    // which becomes seed 0.
    if (args.size() < 4)
        return 2;
    Child child(args[2], args[3]);
    // A non-empty result means storage did not open; exit code 3 then comes before any "ready".
    if (!runOnFakeClock(child.keyClock, child.storage.initialize()).isEmpty())
        return 3;
    if (args[1] == u"work")
        runDetached(work(child, args.value(4).toUInt()), QStringLiteral("[crash-child] work"));
    else
        runDetached(settle(child), QStringLiteral("[crash-child] settle"));
    return app.exec();
}
