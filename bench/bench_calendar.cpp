// The calendar month: the view-model's grid and day cards from a list of 500 entries, then,
// once, the calendar screen with them to its first frame. Run it offscreen:
//
//     QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software build/bench/bench_calendar
#include "features/calendar/presentation/calendar_view_model.h"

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

Q_IMPORT_QML_PLUGIN(OrvelId_CalendarPlugin)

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

// From the view-model taking `count` entries to the screen's first frame showing them.
double screenToFirstFrameMs(QQmlEngine &engine, int count)
{
    const QList<CalendarEventEntity> events = monthOfEvents(count, 0);
    QQuickWindow window;
    window.resize(1100, 800);
    window.show();
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/OrvelId/Calendar/CalendarScreen.qml")));
    if (component.isError()) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return -1;
    }
    bool framed = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&framed] { framed = true; });
    QCoreApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    CalendarViewModel viewModel(CalendarViewModel::Deps{});
    viewModel.applyEvents(events);
    std::unique_ptr<QObject> page(component.createWithInitialProperties(
        {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&viewModel)}}));
    auto *item = qobject_cast<QQuickItem *>(page.get());
    if (!item)
        return -1;
    item->setParentItem(window.contentItem());
    item->setSize(window.size());
    framed = false;
    window.update();
    while (!framed)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    page.reset(); // before the view-model it shows
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    screenToFirstFrameMs(engine, 500); // warms the engine's type and font caches
    for (int run = 0; run < 5; ++run)
        std::printf("calendar screen to first frame, 500 entries: %.1f ms\n",
                    screenToFirstFrameMs(engine, 500));
    benchmark::Shutdown();
    return 0;
}
