// Local-first figures: a calendar refresh of 1,000 service events into a store of 1,000 with
// one watcher attached, up to the watcher's new list, beside the request alone; the same
// list taken into the store without a request; and reading 1,000 stored events.
// Run by hand from a build with tests: build/bench/bench_local_first [refreshes, default 7]
#include "core/storage/local_first_refresh.h"
#include "unit/local_first/local_first_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace orvel;
using namespace orvel::test;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    constexpr int kEvents = 1000;
    // More refreshes than the default only to profile them.
    const int kRuns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    StandIn standIn(1);
    if (!standIn.start()) {
        std::fprintf(stderr, "stand-in: %s\n", qPrintable(standIn.error()));
        return 1;
    }
    LocalFirstStack s(standIn.baseUrl(0).toString());
    const auto seedService = [&](const QString &title) {
        for (int i = 0; i < kEvents; ++i)
            standIn.call(0, "POST", QStringLiteral("/__control/calendar"),
                         serverEvent(QStringLiteral("e%1").arg(i), s.daysFromNow(i % 80), title));
    };
    s.boxes.transaction([&] {
        for (int i = 0; i < kEvents; ++i)
            s.calendarLocal.upsert(localEvent(QStringLiteral("e%1").arg(i), s.daysFromNow(i % 80)));
    });

    auto watcher = s.calendar.watchAll();
    int lists = 0;
    QObject::connect(watcher.get(), &BoxWatcher::updated, [&lists] { ++lists; });
    QCoreApplication::processEvents();

    std::vector<double> fetchMs, refreshMs;
    std::vector<int> listsPerRefresh;
    for (int run = 0; run < kRuns; ++run) {
        // Every run the service's copy differs from the stored one: 1,000 writes.
        seedService(QStringLiteral("server %1").arg(run));
        QElapsedTimer timer;
        timer.start();
        finish(s.calendarRemote.getEvents(s.daysFromNow(-30).toIsoString(),
                                          s.daysFromNow(90).toIsoString()));
        fetchMs.push_back(timer.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
        lists = 0;
        timer.restart();
        finish(s.calendar.refresh());
        // Up to the watcher's new list: what a screen waits for.
        while (lists == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        refreshMs.push_back(timer.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
        listsPerRefresh.push_back(lists);
    }
    std::vector<double> localMs;
    for (size_t i = 0; i < refreshMs.size(); ++i)
        localMs.push_back(refreshMs[i] - fetchMs[i]);
    std::printf("refresh of %d changed events into %d up to the watcher's list (median of %d): "
                "%.1f ms, of which the request about %.1f ms; local part %.1f ms; lists emitted "
                "per refresh: %d\n",
                kEvents, kEvents, kRuns, median(refreshMs), median(fetchMs), median(localMs),
                *std::max_element(listsPerRefresh.begin(), listsPerRefresh.end()));

    // The local part alone: the same service list taken into the store (every copy taken, as
    // the repository does with an empty queue) up to the watcher's list, without a request
    // whose own spread is larger than the difference being measured.
    ServiceListRules<CalendarEventEntity> rules;
    rules.copyOf = [](const QString &) { return ServiceCopy::take; };
    rules.removeUnlisted = [](const CalendarEventEntity &) { return true; };
    std::vector<double> applyMs;
    for (int run = 0; run < kRuns; ++run) {
        seedService(QStringLiteral("direct %1").arg(run));
        const auto outcome = finish(s.calendarRemote.getEvents(s.daysFromNow(-30).toIsoString(),
                                                               s.daysFromNow(90).toIsoString()));
        if (!outcome.value || outcome.value->size() != kEvents)
            return 1;
        const QList<Json> &fetched = *outcome.value;
        QCoreApplication::processEvents();
        lists = 0;
        QElapsedTimer timer;
        timer.start();
        applyServiceList(s.calendarLocal, fetched, true, rules);
        while (lists == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        applyMs.push_back(timer.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
    }
    std::printf("local part alone, the fetched list into the store up to the watcher's list "
                "(median of %d): %.2f ms\n",
                kRuns, median(applyMs));

    std::vector<double> readMs;
    for (int run = 0; run < 21; ++run) {
        QElapsedTimer timer;
        timer.start();
        const auto all = s.calendarLocal.getAll();
        readMs.push_back(timer.nsecsElapsed() / 1e6);
        if (all.size() != kEvents)
            return 1;
    }
    std::printf("getAll of %d events (median of 21): %.2f ms\n", kEvents, median(readMs));
    return 0;
}
