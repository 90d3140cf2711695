// CPU and frames of the whole client while nothing happens, page by page: the sign-in page,
// then, signed in against the local stand-in, the messenger list (30 conversations, unread
// badges), an open chat (60 messages), the calendar, notes without any and with 40, wallet,
// assistant, call history and settings. Each page is opened through the router, left alone
// for 11 s (animations hold still once nobody has touched the application for 10 s), then
// measured: the process's CPU time over the period as a share of one core, and the frames the
// window swapped. Last ("hidden"), the window hidden on the open chat: the same, at once.
// Last ("operations-10k"), the wallet's operations screen with 10,000 operations from the
// stand-in, opened from the wallet and scrolled as a user does (wheel notches for the seconds
// given, then the view sent to its end until every page is in): the longest stretch the GUI
// thread worked without returning to the event loop (its own CPU time between two turns of a
// 1 ms timer, so waiting for a core on a loaded machine does not count), the first screen's
// turn (its first page's delegates made) whatever its length, and the frame intervals.
// Not a Google Benchmark. Run it under a display with the renderer to measure, focused:
//
//     QT_QUICK_BACKEND=software xvfb-run -a -s '-screen 0 1400x900x24' bench_idle_pages ARGS
//     LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s '-screen 0 1400x900x24' bench_idle_pages ARGS
//
// (the second: OpenGL drawn by llvmpipe, what a desktop without a GPU driver has).
// with ARGS: [seconds per page, default 10] [page ...] (the program is build/bench/...).
//
// Pages: sign-in messenger-list open-chat calendar notes-empty notes-full wallet assistant
// assistant-connected call-history settings hidden operations-10k (all when none is named).
// "assistant" also says how many voice sessions the visit opened (none without a microphone);
// "assistant-connected" starts one as the user's tap does and measures it connected and silent.
#include "e2e/startup_test_support.h"
#include "support/stand_in.h"
#include "unit/api/http_test_support.h"

#include "app/root_scope.h"
#include "core/platform/data_protector.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage.h"

#include <QGuiApplication>
#include <QQuickStyle>
#include <QTest>

#include <QElapsedTimer>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <vector>

using namespace orvel;
using namespace orvel::test;

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// CLOCK_MONOTONIC in seconds, to find a turn in a profile (`perf record -k CLOCK_MONOTONIC`).
double monotonicSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

std::string at(int minute)
{
    return toStd(QStringLiteral("2026-01-05T%1:%2:00.000Z")
                     .arg(9 + minute / 60, 2, 10, QChar(u'0'))
                     .arg(minute % 60, 2, 10, QChar(u'0')));
}

// Conversations of every kind with unread counts, and one chat with a screenful and more.
Json conversations()
{
    Json list = Json::array();
    for (int i = 0; i < 30; ++i) {
        const std::string id = "c-" + std::to_string(i);
        Json c{{"id", id},
               {"participantIds", {"u-demo", "u" + std::to_string(i + 1)}},
               {"lastMessageContent", "Message number " + std::to_string(i)},
               {"lastMessageAt", at(200 - i)},
               {"unreadCount", i % 4}};
        if (i % 5 == 1) {
            c["type"] = "GROUP";
            c["name"] = "Group " + std::to_string(i);
            c["participantCount"] = 5;
            c["lastMessageSenderName"] = "Bob";
        } else if (i % 7 == 3) {
            c["type"] = "CHANNEL";
            c["name"] = "Channel " + std::to_string(i);
        } else {
            c["type"] = "DIRECT";
            c["otherUserName"] = "Person " + std::to_string(i);
        }
        list.push_back(c);
    }
    return list;
}

Json chatMessages()
{
    Json list = Json::array();
    for (int i = 0; i < 60; ++i)
        list.push_back(Json{{"id", "m" + std::to_string(i)},
                            {"conversationId", "c-0"},
                            {"senderId", i % 3 == 0 ? "u-demo" : "u1"},
                            {"senderName", i % 3 == 0 ? "Demo" : "Person 0"},
                            {"content", "Line " + std::to_string(i) +
                                            (i % 4 == 0 ? " with a link https://example.org/x" : "")},
                            {"sentAt", at(100 + i)}});
    return list;
}

struct Page
{
    const char *name;
    const char *location; // empty: the sign-in page, signed out
};

const Page kPages[] = {
    {"sign-in", ""},
    {"messenger-list", "/dashboard/messenger"},
    {"open-chat", "/dashboard/messenger/c-0"},
    {"calendar", "/dashboard/calendar"},
    {"notes-empty", "/dashboard/notes"},
    {"notes-full", "/dashboard/notes"},
    {"wallet", "/dashboard/billing/wallet"},
    {"assistant", "/dashboard/assistant"},
    {"assistant-connected", "/dashboard/assistant"},
    {"call-history", "/dashboard/call-history"},
    {"settings", "/dashboard/settings"},
};

bool signIn(StandIn &standIn, Client &client)
{
    PlatformDataProtector protector;
    BoxStore boxes(client.data.path());
    auto storage = SecureStorage::create(boxes, client.data.path(), client.keyring, protector,
                                         client.keyringClock);
    if (!runOnFakeClock(client.keyringClock, storage->initialize()).isEmpty())
        return false;
    const auto tokens = session(standIn, 0, QStringLiteral("u-demo"));
    storage->write(SecureStorageService::kAccessToken, tokens.first);
    storage->write(SecureStorageService::kRefreshToken, tokens.second);
    storage->write(SecureStorageService::kUserId, QStringLiteral("u-demo"));
    storage->write(SecureStorageService::kOnboardingSeen, QStringLiteral("true"));
    storage->write(SecureStorageService::kMailSetupDismissed, QStringLiteral("true"));
    return true;
}

// Notes for the full notes page, in the stand-in and then in the client's list.
Json someNotes(int count)
{
    Json notes = Json::array();
    for (int i = 0; i < count; ++i)
        notes.push_back(Json{{"id", "n-" + std::to_string(i)},
                             {"userId", "u-demo"},
                             {"title", "Note " + std::to_string(i)},
                             {"content", "Some words of note " + std::to_string(i)},
                             {"createdAt", at(i)},
                             {"updatedAt", at(i)}});
    return notes;
}

// Settles (unless `settleMs` is 0), then measures one page: CPU share of one core and frames
// a second.
void measure(Client &client, const char *name, int seconds, int settleMs = 11000)
{
    QQuickWindow *window = client.startup->window();
    if (settleMs > 0) {
        window->requestActivate();
        QTest::qWait(settleMs);
    }
    int frames = 0;
    const auto counter = QObject::connect(window, &QQuickWindow::frameSwapped, window,
                                          [&frames] { ++frames; });
    const double start = cpuSeconds();
    QTest::qWait(seconds * 1000);
    const double used = cpuSeconds() - start;
    QObject::disconnect(counter);
    std::printf("%-15s cpu %6.1f %% of one core, %6.1f frames/s  (at %s, window %s, load %.1f)\n",
                name, 100.0 * used / seconds, double(frames) / seconds,
                qPrintable(client.startup->router().location()),
                window->isActive() ? "active" : "inactive", loadAverage());
    std::fflush(stdout);
}

QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    return Client::findItem(item, name);
}

int voiceSessions(StandIn &standIn)
{
    const Json all = standIn.call(0, "GET", QStringLiteral("/__control/realtime/connections")).body;
    return all.is_array() ? int(all.size()) : -1;
}

// The assistant page's voice session started as the user's tap starts it; false when it did
// not connect.
bool connectAssistant(Client &client)
{
    QQuickItem *page = findItem(client.startup->window()->contentItem(),
                                QStringLiteral("assistantScreen"));
    QObject *viewModel = page ? page->property("viewModel").value<QObject *>() : nullptr;
    QObject *session = page ? page->property("session").value<QObject *>() : nullptr;
    if (!viewModel || !session)
        return false;
    QMetaObject::invokeMethod(session, "startSession");
    return QTest::qWaitFor([&] { return viewModel->property("connected").toBool(); }, 15000);
}

// Frame intervals, sorted, for the medians and percentiles of one phase.
struct Intervals
{
    std::vector<double> ms;
    double at(double p) const
    {
        return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, size_t(p * double(ms.size())))];
    }
    void print(const char *what) const
    {
        std::printf("  %s: frame interval median %.1f / p95 %.1f / max %.1f ms over %zu frames\n",
                    what, at(0.5), at(0.95), ms.empty() ? 0.0 : ms.back(), ms.size());
    }
};

// Opens the operations screen with `count` operations and scrolls through all of them as a
// user does, so that the list asks for its pages itself: first wheel notches, one a frame,
// for `wheelSeconds`; then the view sent to its end (`positionViewAtEnd`) a frame at a time,
// each time further as the next page comes, until every operation is in and shown. Prints
// the longest GUI-thread stretch and the frame intervals of each phase.
void operationsScreen(StandIn &standIn, Client &client, int count, int wheelSeconds)
{
    control(standIn, 0, QStringLiteral("/billing/seed"),
            Json{{"userId", "u-demo"}, {"transactionCount", count}});
    QQuickWindow *window = client.startup->window();
    // What one turn of the event loop did, for the turns of more than 16 ms: the GUI thread's
    // CPU time, the share of it in the scene graph's sync and render (the software renderer
    // draws on this thread), the rows the model inserted, the delegates the view made anew
    // (the reuse pool's items stay children of the view's content), the frames and notches.
    struct Turn
    {
        double cpuMs = 0, syncMs = 0, renderMs = 0;
        double rowsAtMs = -1; // when the first rows of the turn came, from its start
        int rows = 0, made = 0, frames = 0, notches = 0;
    };
    Turn turn;
    const char *phaseName = "opening";
    double longestWorkMs = 0;
    int longTurns = 0; // turns of more than 16 ms
    // The first screen's turn: the first in which the view made several delegates (its first
    // page's rows), logged whatever its length.
    double firstScreenMs = -1;
    // While jumping to the end: the longest turn that added a page, and the rows it made.
    double pageTurnMs = 0;
    int pageTurnRows = 0;
    double lastCpu = threadCpuMs();
    double lastTick = monotonicSeconds();
    QQuickItem *list = nullptr;
    int children = 0; // the list's content items at the last turn
    const auto delegatesMade = [&] {
        const int now = list ? int(list->property("contentItem")
                                       .value<QQuickItem *>()
                                       ->childItems()
                                       .size())
                             : 0;
        const int made = std::max(0, now - children);
        children = now;
        return made;
    };
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double now = threadCpuMs();
        const double tick = monotonicSeconds();
        turn.cpuMs = now - lastCpu;
        turn.made = delegatesMade();
        longestWorkMs = std::max(longestWorkMs, turn.cpuMs);
        if (firstScreenMs < 0 && turn.made >= 5)
            firstScreenMs = turn.cpuMs;
        if (turn.rows > 0 && std::strcmp(phaseName, "jumps") == 0 && turn.cpuMs > pageTurnMs) {
            pageTurnMs = turn.cpuMs;
            pageTurnRows = list ? list->property("count").toInt() : 0;
        }
        if (turn.cpuMs > 16) {
            ++longTurns;
            std::printf("  long turn (%s): %.1f ms, of it sync %.1f, render %.1f; %d rows "
                        "inserted at %.1f ms (%d in all), %d delegates made, %d frames, %d "
                        "notches (monotonic %.4f to %.4f s)\n",
                        phaseName, turn.cpuMs, turn.syncMs, turn.renderMs, turn.rows, turn.rowsAtMs,
                        list ? list->property("count").toInt() : 0, turn.made, turn.frames,
                        turn.notches, lastTick, tick);
        }
        turn = {};
        lastCpu = now;
        lastTick = tick;
    });
    double syncStart = 0, renderStart = 0;
    QObject::connect(window, &QQuickWindow::beforeSynchronizing, window,
                     [&] { syncStart = threadCpuMs(); }, Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::afterSynchronizing, window,
                     [&] { turn.syncMs += threadCpuMs() - syncStart; }, Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::beforeRendering, window,
                     [&] { renderStart = threadCpuMs(); }, Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::afterRendering, window,
                     [&] { turn.renderMs += threadCpuMs() - renderStart; }, Qt::DirectConnection);
    Intervals *phase = nullptr;
    int swapped = 0;
    QElapsedTimer sinceFrame;
    sinceFrame.start();
    const auto counter = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (phase)
            phase->ms.push_back(double(sinceFrame.nsecsElapsed()) / 1e6);
        sinceFrame.restart();
        ++swapped;
        ++turn.frames;
    });
    // Up to the next frame (none comes when nothing changed).
    const auto nextFrame = [&] {
        const int before = swapped;
        (void)QTest::qWaitFor([&] { return swapped != before; }, 100);
    };
    // The way a user comes to it: the wallet first, its latest operations shown and the
    // wallet left alone for a moment, then its "All operations" (a page pushed over it).
    client.startup->router().go(QStringLiteral("/dashboard/billing/wallet"));
    if (!QTest::qWaitFor(
            [&] {
                return findItem(window->contentItem(), QStringLiteral("walletTransactionRow")) !=
                       nullptr;
            },
            30000))
        std::fprintf(stderr, "operations-%d: the wallet showed no operations\n", count);
    QTest::qWait(2000);
    QElapsedTimer total;
    total.start();
    ticker.start();
    turn = {};
    lastCpu = threadCpuMs();
    lastTick = monotonicSeconds();
    client.startup->router().pushLocation(QStringLiteral("/dashboard/billing/transactions"));
    QMetaObject::Connection inserted;
    if (!QTest::qWaitFor(
            [&] {
                list = findItem(window->contentItem(), QStringLiteral("transactionsList"));
                if (list && !inserted) {
                    if (auto *model = list->property("model").value<QAbstractItemModel *>())
                        inserted = QObject::connect(
                            model, &QAbstractItemModel::rowsInserted,
                            [&](const QModelIndex &, int first, int last) {
                                if (turn.rows == 0)
                                    turn.rowsAtMs = threadCpuMs() - lastCpu;
                                turn.rows += last - first + 1;
                            });
                }
                return list && list->isVisible() && list->property("count").toInt() > 0;
            },
            30000))
        list = nullptr; // never shown: nothing is scrolled
    const double shownMs = double(total.nsecsElapsed()) / 1e6;
    const double openWorkMs = longestWorkMs;
    longestWorkMs = 0;
    longTurns = 0;
    Intervals wheel, jumps;
    int notches = 0, steps = 0, wheelRows = 0, wheelLongTurns = 0;
    double wheelWorkMs = 0;
    if (list) {
        const QPoint centre =
            list->mapToScene({list->width() / 2, list->height() / 2}).toPoint();
        QElapsedTimer clock;
        clock.start();
        phase = &wheel;
        phaseName = "wheel";
        sinceFrame.restart();
        while (clock.elapsed() < wheelSeconds * 1000 && !list->property("atYEnd").toBool()) {
            QWheelEvent notch(centre, window->mapToGlobal(centre), {}, {0, -120}, Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            notch.setTimestamp(ulong(clock.elapsed()));
            QGuiApplication::sendEvent(window, &notch);
            ++notches;
            ++turn.notches;
            nextFrame();
        }
        wheelRows = list->property("count").toInt();
        wheelWorkMs = longestWorkMs;
        wheelLongTurns = longTurns;
        longestWorkMs = 0;
        longTurns = 0;
        phase = &jumps;
        phaseName = "jumps";
        sinceFrame.restart();
        // Done when every row is in and a jump no longer moves the view; a list that never
        // grows stops after 50 jumps that change nothing.
        for (int still = 0; steps < 5000 && still < 50; ++steps) {
            const double y = list->property("contentY").toDouble();
            const int rows = list->property("count").toInt();
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            nextFrame();
            const bool moved = list->property("contentY").toDouble() != y ||
                               list->property("count").toInt() != rows;
            if (!moved && rows >= count)
                break;
            still = moved ? 0 : still + 1;
        }
        phase = nullptr;
    }
    ticker.stop();
    QObject::disconnect(counter);
    QObject::disconnect(inserted);
    std::sort(wheel.ms.begin(), wheel.ms.end());
    std::sort(jumps.ms.begin(), jumps.ms.end());
    std::printf("operations-%d: rows shown after %.0f ms (longest GUI work while opening %.1f ms, "
                "first screen's turn %.1f ms); %d wheel notches in %d s reached %d rows (longest "
                "GUI work in one turn %.1f ms, %d turns over 16 ms); then %d jumps to the end, %d "
                "rows, longest GUI work in one turn %.1f ms, %d turns over 16 ms, longest turn "
                "adding a page %.1f ms (to %d rows); %d delegates in the view (load %.1f)\n",
                count, shownMs, openWorkMs, firstScreenMs, notches, wheelSeconds, wheelRows,
                wheelWorkMs, wheelLongTurns, steps, list ? list->property("count").toInt() : 0,
                longestWorkMs, longTurns, pageTurnMs, pageTurnRows, children, loadAverage());
    wheel.print("wheel");
    jumps.print("jumps to the end");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    QStringList only;
    for (int i = 2; i < argc; ++i)
        only << QString::fromLocal8Bit(argv[i]);
    const auto wanted = [&only](const char *name) {
        return only.isEmpty() || only.contains(QString::fromLatin1(name));
    };

    StandIn standIn;
    if (!standIn.start()) {
        std::fprintf(stderr, "stand-in: %s\n", qPrintable(standIn.error()));
        return 1;
    }
    const QStringList arguments{QStringLiteral("--api-base"), standIn.baseUrl().toString()};

    if (wanted("sign-in")) {
        Client client(arguments);
        if (!client.startAndWait() ||
            !QTest::qWaitFor([&] { return client.startup->router().location() == u"/auth/login"; },
                             30000)) {
            std::fprintf(stderr, "the sign-in page did not come\n");
            return 1;
        }
        client.startup->rootScope()->setLocale(QStringLiteral("en"));
        measure(client, "sign-in", seconds);
    }

    Client client(arguments);
    if (!signIn(standIn, client))
        return 1;
    control(standIn, 0, QStringLiteral("/messenger/conversations"),
            Json{{"conversations", conversations()}, {"messages", {{"c-0", chatMessages()}}}});
    if (!client.startAndWait() ||
        !QTest::qWaitFor(
            [&] { return client.startup->router().location() == u"/dashboard/messenger"; }, 30000)) {
        std::fprintf(stderr, "the signed-in shell did not come\n");
        return 1;
    }
    client.startup->rootScope()->setLocale(QStringLiteral("en"));
    for (const Page &page : kPages) {
        if (!*page.location || !wanted(page.name))
            continue;
        const QString location = QString::fromLatin1(page.location);
        const bool assistant = location == u"/dashboard/assistant";
        const int sessionsBefore = assistant ? voiceSessions(standIn) : 0;
        if (assistant) // a fresh page: leave any earlier one first
            client.startup->router().go(QStringLiteral("/dashboard/settings"));
        if (std::strcmp(page.name, "notes-full") == 0) {
            // Away and back, so that the notes screen reads the list anew.
            control(standIn, 0, QStringLiteral("/notes/bulk"), Json{{"notes", someNotes(40)}});
            client.startup->router().go(QStringLiteral("/dashboard/settings"));
            QTest::qWait(500);
        }
        client.startup->router().go(location);
        if (!QTest::qWaitFor([&] { return client.startup->router().location() == location; },
                             15000))
            std::fprintf(stderr, "%s: did not reach %s\n", page.name, page.location);
        if (std::strcmp(page.name, "assistant-connected") == 0 && !connectAssistant(client))
            std::fprintf(stderr, "%s: the voice session did not connect\n", page.name);
        measure(client, page.name, seconds);
        if (assistant)
            std::printf("%-15s voice sessions opened by the visit: %d\n", page.name,
                        voiceSessions(standIn) - sessionsBefore);
    }
    if (wanted("hidden")) {
        // Hidden on an open chat: nothing runs from the moment it goes.
        client.startup->router().go(QStringLiteral("/dashboard/messenger/c-0"));
        QTest::qWait(2000);
        client.startup->window()->hide();
        QTest::qWait(500);
        measure(client, "hidden", seconds, 0);
        client.startup->window()->show();
    }
    if (wanted("operations-10k"))
        operationsScreen(standIn, client, 10000, seconds);
    return 0;
}
