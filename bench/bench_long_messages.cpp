// Memory of one long message in the whole client, signed in against the local stand-in:
//
// - chat room: a 4 MB text pushed into the open direct chat, as a peer's message is relayed;
// - assistant chat: a 1 MB reply pushed into the assistant conversation with its page open
//   (no microphone, so no voice session runs beside it), then its whole text read piece by
//   piece in the sheet it opens in.
//
// For each: resident memory before the message came, the high-water mark from its arrival
// until the list was scrolled from the newest row to the oldest and back (the kernel's peak
// counter reset at the start, /proc/self/clear_refs), and resident memory once the page was
// left and freed memory handed back to the system (malloc_trim). Not a Google Benchmark; runs
// in the test build:
//
//     QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software build/bench/bench_long_messages [runs]
//
// (or under Xvfb with DISPLAY set instead of QT_QPA_PLATFORM). Each figure prints per run and
// as the median of the runs (default 3). Linux only (it reads /proc/self/status).
#include "core/audio/pcm_audio.h"
#include "core/router/router.h"
#include "core/utils/json.h"
#include "features/assistant/presentation/screen/assistant_screen_view_model.h"
#include "support/quick_find.h"
#include "unit/chat_room/hostile_room.h"

#include <QElapsedTimer>
#include <QFile>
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
#include <malloc.h>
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

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM").
double statusMiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// The peak counter starts again at the resident size of now.
bool resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

double residentAfterTrim()
{
    malloc_trim(0);
    return statusMiB("VmRSS");
}

std::map<std::string, std::vector<double>> g_figures;

void note(const std::string &name, double value)
{
    g_figures[name].push_back(value);
}

// Relays a new_message to u1 as the service relays a peer's, without waiting for the answer.
bool relay(const StandIn &standIn, const QByteArray &body)
{
    QUrl url = standIn.baseUrl(0);
    url.setPath(QStringLiteral("/__control/emit"));
    QNetworkAccessManager nam;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    std::unique_ptr<QNetworkReply> reply(nam.post(request, body));
    waitFor([&] { return reply->isFinished(); });
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

// Scrolls a list from its end to its start and back, a frame at a time, 400 px a step.
bool scrollThrough(QQuickWindow *window, QQuickItem *list)
{
    if (!list)
        return false;
    const auto frame = [window] {
        bool swapped = false;
        const auto c = QObject::connect(window, &QQuickWindow::frameSwapped, window,
                                        [&swapped] { swapped = true; });
        window->update();
        const bool ok = waitFor([&] { return swapped; }, 10000);
        QObject::disconnect(c);
        return ok;
    };
    const auto extent = [list] {
        return std::pair(list->property("originY").toReal(),
                         list->property("originY").toReal() +
                             list->property("contentHeight").toReal() - list->height());
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (int step = 0; step < 100000; ++step) {
            const auto [top, bottom] = extent();
            const qreal y = list->property("contentY").toReal();
            const qreal next = pass == 0 ? std::max(top, y - 400) : std::min(bottom, y + 400);
            list->setProperty("contentY", next);
            if (!frame())
                return false;
            if (next == (pass == 0 ? top : bottom))
                break;
        }
    }
    return true;
}

// The page without a microphone: only the text chat runs.
class NoMicrophone final : public VoiceAudioDevices
{
public:
    std::unique_ptr<PcmCapture> openCapture() override { return nullptr; }
    std::unique_ptr<PcmPlayer> openPlayer() override { return nullptr; }
    bool hasInput() const override { return false; }
};

void report(const char *name, double before, double peak, double after)
{
    std::printf("%s: resident before %.0f MiB, high-water while shown and scrolled %.0f MiB "
                "(+%.0f), resident after leaving %.0f MiB (+%.0f) (load %.1f)\n",
                name, before, peak, peak - before, after, after - before, loadAverage());
    std::fflush(stdout);
    note(std::string(name) + ": high-water above before, MiB", peak - before);
    note(std::string(name) + ": resident after leaving, above before, MiB", after - before);
}

} // namespace

class BenchLongMessages : public QObject
{
    Q_OBJECT
    StandIn m_standIn;

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
        QVERIFY2(resetPeak(), "/proc/self/clear_refs cannot reset the peak");
    }

    void chatRoom4MB()
    {
        const QByteArray big = dumpJsonBytes(emitToU1(pushedMessage("big-1", words(4 * 1000 * 1000))));
        for (int run = 0; run < g_runs; ++run) {
            m_standIn.reset(0);
            HostileRoom room(m_standIn);
            room.seed();
            room.startSignedIn();
            room.openRoom(QStringLiteral("dm-1-4"));
            if (QTest::currentTestFailed())
                return;
            idle(1500);
            const double before = residentAfterTrim();
            QVERIFY(resetPeak());
            QVERIFY(relay(m_standIn, big));
            QVERIFY(waitFor([&] {
                return shownWithin(room.ui.find(QStringLiteral("message_big-1")),
                                   QStringLiteral("readWholeText")) != nullptr;
            }));
            QVERIFY(scrollThrough(room.ui.window(), room.ui.find(QStringLiteral("messageList"))));
            const double peak = statusMiB("VmHWM");
            room.ui.router().go(QStringLiteral("/dashboard/calendar"));
            QVERIFY(waitFor([&] { return !room.ui.find(QStringLiteral("message_big-1")); }));
            idle(1500);
            report("chat room, 4 MB text", before, peak, residentAfterTrim());
        }
    }

    void assistantChat1MB()
    {
        NoMicrophone noMicrophone;
        for (int run = 0; run < g_runs; ++run) {
            m_standIn.reset(0);
            ClientDriver ui(m_standIn);
            SignIn how;
            how.audioDevices = &noMicrophone;
            ui.startSignedIn(how);
            if (QTest::currentTestFailed())
                return;
            ui.router().go(QStringLiteral("/dashboard/assistant"));
            AssistantScreenViewModel *model = nullptr;
            QVERIFY(waitFor([&] {
                model = ui.viewModelOf<AssistantScreenViewModel>(QStringLiteral("assistantScreen"));
                return model && model->chat() &&
                       model->chat()->state().status == AssistantChatStatus::ready;
            }));
            const QString conversation = *model->chat()->state().conversationId;
            idle(1500);
            const Json reply{{"id", "big-a"},
                             {"conversationId", toStd(conversation)},
                             {"senderId", "assistant"},
                             {"content", toStd(words(1000 * 1000))},
                             {"sentAt", toStd(nowIso())},
                             {"metadata", {{"assistantRole", "assistant"}}}};
            const QByteArray body =
                dumpJsonBytes(Json{{"userId", "u1"}, {"event", "new_message"}, {"data", reply}});
            const double before = residentAfterTrim();
            QVERIFY(resetPeak());
            QVERIFY(relay(m_standIn, body));
            QVERIFY(waitFor([&] { return ui.shown(QStringLiteral("assistantReadWholeText")); }));
            QVERIFY(scrollThrough(ui.window(), ui.find(QStringLiteral("assistantChatList"))));
            // The whole text, piece by piece, in its sheet.
            QQuickItem *feed = ui.find(QStringLiteral("assistantChatFeed"));
            QObject *sheet = feed ? feed->findChild<QObject *>(QStringLiteral("assistantWholeText"))
                                  : nullptr;
            QVERIFY(sheet);
            QVERIFY(QMetaObject::invokeMethod(sheet, "show", Q_ARG(QVariant, QStringLiteral("big-a"))));
            const int pieces = sheet->property("pieceCount").toInt();
            QVERIFY(pieces > 1);
            for (int piece = 0; piece < pieces; ++piece) {
                sheet->setProperty("piece", piece);
                idle(20);
            }
            const double peak = statusMiB("VmHWM");
            QMetaObject::invokeMethod(sheet, "close");
            ui.router().go(QStringLiteral("/dashboard/calendar"));
            QVERIFY(waitFor([&] { return !ui.find(QStringLiteral("assistantScreen")); }));
            idle(1500);
            report("assistant chat, 1 MB reply", before, peak, residentAfterTrim());
        }
    }

    void cleanupTestCase()
    {
        std::printf("medians of %d runs:\n", g_runs);
        for (auto &[name, values] : g_figures) {
            std::sort(values.begin(), values.end());
            std::printf("  %-70s %8.1f  (%.1f .. %.1f)\n", name.c_str(), values[values.size() / 2],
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
    BenchLongMessages bench;
    char *args[] = {argv[0]};
    return QTest::qExec(&bench, 1, args);
}

#include "bench_long_messages.moc"
