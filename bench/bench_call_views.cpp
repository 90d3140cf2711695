// The call screen drawn offscreen with the software renderer (not a Google Benchmark):
//  1. CPU of an idle audio-only call with the screen shown: the user and one other person,
//     nobody speaking, measured over N seconds after 11 s of settling (ambient animations slow
//     down once nobody has touched the application for 10 s);
//  2. frame time of a four-tile grid: one remote avatar, two remote cameras fed a new picture
//     every 100 ms (the loopback camera rate) and the user's own tile, over the same time.
// Run by hand from a build with tests: QT_QPA_PLATFORM=offscreen build/bench/bench_call_views [seconds]
#include "core/api/endpoint_service.h"
#include "core/services/call_state_service.h"
#include "features/voice/presentation/voice_call_controller.h"
#include "support/media/fake_room_client.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace orvel;
using namespace orvel::test;

namespace {

class Silent final : public CallTonePlayer
{
public:
    void play(double) override {}
    void stop() override {}
};

class NoRealtime final : public CallRealtime
{
    Q_OBJECT
public:
    void sendCallInvite(const QString &, const QString &) override {}
    void sendCallAnswered(const QString &, const QString &) override {}
    void sendCallEnded(const QString &, const QString &) override {}
};

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

FakeMediaRoom::Track camera(const QString &sid)
{
    return FakeMediaRoom::Track{sid, TrackKind::Video, TrackSource::Camera, QStringLiteral("jpeg")};
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    FakeRoomClient rooms;
    EndpointService endpoints{EndpointConfig::of({QStringLiteral("https://api.test")}), nullptr,
                              Clock::instance()};
    CallStateService calls{CallStateService::Deps{&rooms, nullptr, &endpoints, nullptr, &Clock::instance()}};
    auto room = std::static_pointer_cast<FakeMediaRoom>(rooms.createRoom(RoomOptions{}));
    ConnectOptions options;
    auto connecting = room->connectRoom(QStringLiteral("wss://media.test"), QStringLiteral("t"), options);
    Q_UNUSED(connecting);
    room->addParticipant(QStringLiteral("u-bob"), QStringLiteral("Bob Other"),
                         {FakeMediaRoom::Track{QStringLiteral("bob-mic")}});
    calls.setRoom(room, QStringLiteral("room-bench"), QStringLiteral("c1"), std::nullopt, QStringLiteral("t"));

    NoRealtime realtime;
    Silent tones;
    VoiceCallController::Deps d;
    d.calls = &calls;
    d.rooms = &rooms;
    d.realtime = &realtime;
    d.tones = &tones;
    d.post = [](QString, Json) -> QCoro::Task<Json> { co_return Json::object(); };
    d.get = [](QString) -> QCoro::Task<Json> { co_return Json::object(); };
    QVariantMap route{{QStringLiteral("room"), QStringLiteral("room-bench")},
                      {QStringLiteral("convId"), QStringLiteral("c1")}};
    VoiceCallController controller(std::move(d), VoiceCallRoute::fromArguments(route));
    controller.start();

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(&controller)}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1100, 800);
    view.setSource(QUrl(QStringLiteral("qrc:/OrvelId/Voice/VoiceCallScreen.qml")));
    if (view.status() != QQuickView::Ready)
        return 1;
    view.show();

    waitMs(11000);
    double start = cpuSeconds();
    waitMs(seconds * 1000);
    std::printf("idle audio-only call, screen shown: cpu=%.1f%% of one core over %d s\n",
                100.0 * (cpuSeconds() - start) / seconds, seconds);

    // Four tiles: Bob (no camera: his avatar), two remote cameras and the user's own.
    room->addParticipant(QStringLiteral("u-ann"), QStringLiteral("Ann"), {camera(QStringLiteral("ann-cam"))});
    room->addParticipant(QStringLiteral("u-cid"), QStringLiteral("Cid"), {camera(QStringLiteral("cid-cam"))});
    controller.view()->toggleCamera();
    waitMs(1500);
    std::printf("tiles=%d columns=%d\n", controller.view()->tileCount(), controller.view()->gridColumns());
    QTimer feed;
    QObject::connect(&feed, &QTimer::timeout, [&] { room->pushVideoFrames(); });
    feed.start(100);
    std::vector<double> frames;
    QElapsedTimer frameClock;
    QObject::connect(&view, &QQuickWindow::beforeRendering, [&] { frameClock.start(); });
    QObject::connect(&view, &QQuickWindow::afterRendering, [&] {
        if (frameClock.isValid())
            frames.push_back(double(frameClock.nsecsElapsed()) / 1e6);
    });
    waitMs(1000);
    frames.clear();
    start = cpuSeconds();
    waitMs(seconds * 1000);
    const double cpu = 100.0 * (cpuSeconds() - start) / seconds;
    std::sort(frames.begin(), frames.end());
    const auto at = [&](double q) { return frames.empty() ? 0.0 : frames[size_t(q * double(frames.size() - 1))]; };
    std::printf("four-tile grid: frames=%zu render median=%.2f ms p95=%.2f ms max=%.2f ms cpu=%.1f%%\n",
                frames.size(), at(0.5), at(0.95), frames.empty() ? 0.0 : frames.back(), cpu);
    controller.dispose();
    return 0;
}

#include "bench_call_views.moc"
