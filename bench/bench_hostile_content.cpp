// Hostile content in the whole client, signed in against the local stand-in, driven as
// tst_chat_room_hostile drives it:
//
// - arrivals: with the direct chat open, an 8 MB text, then a call invitation nested 200,000
//   deep, relayed by the stand-in as the service relays a peer's message. For each: the time
//   until its row shows, and the longest event-loop gap (wall time) and the longest GUI-thread
//   work between two turns (CPU time) from the send until one second after the row showed.
// - cached open: a fresh start whose message cache holds that 8 MB text (the service's own
//   page held back for 3 s, so the cache is what opens), then the chat opened through the
//   router: the time until the row shows and until the frame after it, with the longest gap
//   and work meanwhile (and for half a second after).
//
// The bodies sent to the stand-in are serialized before the clock starts: a peer's client
// does that work, not this one. Not a Google Benchmark; runs in the test build:
//
//     QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software build/bench/bench_hostile_content [runs]
//
// (or under Xvfb with DISPLAY set instead of QT_QPA_PLATFORM). Each figure prints per run and
// as the median of the runs (default 3).
#include "core/utils/json.h"
#include "features/messenger/data/messenger_cache_service.h"
#include "support/loop_probe.h"
#include "support/quick_find.h"
#include "unit/chat_room/hostile_room.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQuickStyle>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::test;

namespace {

int g_runs = 3;

double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Turns the event loop until `done` holds, sleeping only while nothing is due (QTest's waits
// sleep 10 ms between turns, which the probe would count as gaps).
bool waitFor(const std::function<bool()> &done, int timeoutMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    QTimer wake; // a turn at least every 5 ms, so `done` is looked at
    wake.start(5);
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void idle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    waitFor([&] { return clock.elapsed() >= ms; });
}

// Figures of one run by name, kept for the medians.
std::map<std::string, std::vector<double>> g_figures;

void note(const std::string &name, double value)
{
    g_figures[name].push_back(value);
}

// Relays a prepared emit body without waiting for the answer.
class Sender
{
public:
    explicit Sender(const StandIn &standIn) : m_base(standIn.baseUrl(0)) {}
    void post(const QByteArray &body)
    {
        QUrl url = m_base;
        url.setPath(QStringLiteral("/__control/emit"));
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *reply = m_nam.post(request, body);
        ++m_pending;
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
            --m_pending;
            m_failed |= reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200;
            reply->deleteLater();
        });
    }
    bool settled() const { return m_pending == 0; }
    bool failed() const { return m_failed; }

private:
    QUrl m_base;
    QNetworkAccessManager m_nam;
    int m_pending = 0;
    bool m_failed = false;
};

} // namespace

class BenchHostileContent : public QObject
{
    Q_OBJECT
    StandIn m_standIn;

    // Sends `body`, waits for `shown` and one second more; notes the figures under `name`.
    void arrival(const char *name, const QByteArray &body,
                 const std::function<bool()> &shown)
    {
        Sender sender(m_standIn);
        LoopProbe probe;
        QElapsedTimer clock;
        clock.start();
        sender.post(body);
        QVERIFY2(waitFor(shown), name);
        const double shownMs = double(clock.nsecsElapsed()) / 1e6;
        QVERIFY(waitFor([&] { return sender.settled(); }));
        QVERIFY(!sender.failed());
        idle(1000);
        const auto gap = double(probe.longestGapMs());
        const double work = probe.longestWorkMs();
        std::printf("%s: row shown after %.0f ms; longest event-loop gap %.0f ms, longest GUI "
                    "work in one turn %.1f ms (load %.1f)\n",
                    name, shownMs, gap, work, loadAverage());
        std::fflush(stdout);
        note(std::string(name) + ": row shown, ms", shownMs);
        note(std::string(name) + ": longest event-loop gap, ms", gap);
        note(std::string(name) + ": longest GUI work in one turn, ms", work);
    }

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }

    void arrivalsInTheOpenRoom()
    {
        const QByteArray big = dumpJsonBytes(emitToU1(pushedMessage("big-1", words(8 * 1000 * 1000))));
        const QByteArray deep = dumpJsonBytes(emitToU1(deepInvitation(200000)));
        for (int run = 0; run < g_runs; ++run) {
            m_standIn.reset(0);
            HostileRoom room(m_standIn);
            room.seed();
            room.startSignedIn();
            room.openRoom(QStringLiteral("dm-1-4"));
            if (QTest::currentTestFailed())
                return;
            idle(1500); // start-up's own work done
            arrival("8 MB text into the open room", big, [&] {
                QQuickItem *row = room.ui.find(QStringLiteral("message_big-1"));
                return shownWithin(row, QStringLiteral("readWholeText")) != nullptr;
            });
            arrival("200,000-deep invitation into the open room", deep, [&] {
                return room.ui.find(QStringLiteral("message_call_invite_r")) != nullptr;
            });
            if (QTest::currentTestFailed())
                return;
        }
    }

    void cachedRoomOpens()
    {
        for (int run = 0; run < g_runs; ++run) {
            m_standIn.reset(0);
            HostileRoom room(m_standIn);
            room.seed();
            room.startSignedIn([](BoxStore &boxes) {
                MessengerCacheService cache(boxes);
                cache.appendMessage(QStringLiteral("dm-1"),
                                    pushedMessage("big-1", words(8 * 1000 * 1000)));
            });
            if (QTest::currentTestFailed())
                return;
            idle(1500);
            m_standIn.delay(0, 3000, 1, QStringLiteral("/messenger/conversations/dm-1/messages"));
            QQuickWindow *window = room.ui.window();
            int frames = 0;
            const auto counter = connect(window, &QQuickWindow::frameSwapped, window, [&] { ++frames; });
            LoopProbe probe;
            QElapsedTimer clock;
            clock.start();
            room.goToRoom();
            QVERIFY(waitFor([&] {
                return shownWithin(room.ui.find(QStringLiteral("message_big-1")),
                                   QStringLiteral("messageText")) != nullptr;
            }));
            const double rowMs = double(clock.nsecsElapsed()) / 1e6;
            const int before = frames;
            QVERIFY(waitFor([&] { return frames > before; }));
            const double frameMs = double(clock.nsecsElapsed()) / 1e6;
            idle(500);
            disconnect(counter);
            const auto gap = double(probe.longestGapMs());
            const double work = probe.longestWorkMs();
            std::printf("open the chat with the 8 MB text cached: row shown after %.0f ms, its "
                        "frame after %.0f ms; longest event-loop gap %.0f ms, longest GUI work "
                        "in one turn %.1f ms (load %.1f)\n",
                        rowMs, frameMs, gap, work, loadAverage());
            std::fflush(stdout);
            note("cached open: row shown, ms", rowMs);
            note("cached open: its frame, ms", frameMs);
            note("cached open: longest event-loop gap, ms", gap);
            note("cached open: longest GUI work in one turn, ms", work);
        }
    }

    void cleanupTestCase()
    {
        std::printf("medians of %d runs:\n", g_runs);
        for (auto &[name, values] : g_figures) {
            std::sort(values.begin(), values.end());
            std::printf("  %-60s %8.1f  (%.1f .. %.1f)\n", name.c_str(), values[values.size() / 2],
                        values.front(), values.back());
        }
        std::fflush(stdout);
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc > 1)
        g_runs = std::max(1, std::atoi(argv[1]));
    // Several whole-client starts in one test function.
    if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "3600000");
    BenchHostileContent bench;
    char *args[] = {argv[0]};
    return QTest::qExec(&bench, 1, args);
}

#include "bench_hostile_content.moc"
