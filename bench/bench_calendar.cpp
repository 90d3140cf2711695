#include "features/calendar/presentation/calendar_view_model.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

using namespace orvel;

namespace {

// `count` entries spread over the current month, a few per day, some with room links.
QList<CalendarEventEntity> monthOfEvents(int count, int variant)
{
    const QDate first(QDate::currentDate().year(), QDate::currentDate().month(), 1);
    QList<CalendarEventEntity> events;
    for (int i = 0; i < count; ++i) {
        CalendarEventEntity e;
        e.id = QStringLiteral("e%1").arg(i);
        e.title = QStringLiteral("Event %1 v%2").arg(i).arg(variant);
        const QDateTime start(first.addDays(i % first.daysInMonth()), QTime(8 + i % 10, (i * 7) % 60));
        e.startAt = IsoDateTime::fromQDateTime(start.toUTC());
        e.endAt = IsoDateTime::fromQDateTime(start.addSecs(3600).toUTC());
        if (i % 3 == 0)
            e.description = QStringLiteral("Agenda\nhttps://id.orvelid.example/room/r%1").arg(i);
        events << e;
    }
    return events;
}

// The month grid and the selected day's cards rebuilt from a new list of 500 entries (the
// lists alternate so every run changes titles).
void BM_CalendarMonthFromList(benchmark::State &state)
{
    CalendarViewModel vm(CalendarViewModel::Deps{});
    const QList<CalendarEventEntity> a = monthOfEvents(int(state.range(0)), 0);
    const QList<CalendarEventEntity> b = monthOfEvents(int(state.range(0)), 1);
    bool flip = false;
    for (auto _ : state) {
        vm.applyEvents(flip ? a : b);
        flip = !flip;
    }
}
BENCHMARK(BM_CalendarMonthFromList)->Arg(500)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
