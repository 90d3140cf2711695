// Call set-up on the loopback media hub of the local stand-in: from opening the outgoing call
// route (a call screen's controller made and started) to the screen showing the call
// connected: the room created at the service, the media room joined on the hub and the
// microphone published. 20 calls, one after the other, each ended before the next.
// Run by hand from a build with tests: build/bench/bench_call_setup
#include "core/api/endpoint_service.h"
#include "core/media/loopback_room_client.h"
#include "core/media/media_devices.h"
#include "core/services/call_state_service.h"
#include "core/utils/url_path.h"
#include "features/voice/presentation/voice_call_controller.h"
#include "support/media/call_media_helpers.h"
#include "support/stand_in.h"

#include <QCoroNetworkReply>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <algorithm>
#include <cstdio>

using namespace orvel;
using namespace orvel::test;

namespace {

struct Devices final : MediaDevices
{
    // The microphone is a generated tone, so the run needs no audio hardware, and there is no
    // loudspeaker at all.
    std::unique_ptr<AudioCapture> openMicrophone() override
    {
        return std::make_unique<ToneSource>(440);
    }
    std::unique_ptr<AudioPlayback> openSpeaker() override { return nullptr; }
};

class Silent final : public CallTonePlayer
{
public:
    void play(double) override {}
    void stop() override {}
};

// Drops the call signalling. Because Q_OBJECT is used inside a .cpp file, the generated moc file
// has to be included at the end.
class NoRealtime final : public CallRealtime
{
    Q_OBJECT
public:
    void sendCallInvite(const QString &, const QString &) override {}
    void sendCallAnswered(const QString &, const QString &) override {}
    void sendCallEnded(const QString &, const QString &) override {}
};

// The parameters are taken by value because the coroutine suspends: its frame keeps the copies,
// while references could dangle by the time the reply arrives. The network manager is a plain
// pointer and must outlive the request.
QCoro::Task<Json> post(QNetworkAccessManager *nam, QUrl base, QString bearer, QString path, Json body)
{
    QUrl url = base;
    // Tolerant mode keeps escapes already present in the path: %20 stays %20, where the default
    // mode would turn it into %2520.
    url.setPath(path, QUrl::TolerantMode);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    std::unique_ptr<QNetworkReply> reply(nam->post(request, dumpJsonBytes(body)));
    co_await qCoro(reply.get()).waitForFinished();
    // Integer division keeps the status class: 201 gives 2 and passes, 404 gives 4 and throws.
    // With no HTTP answer the attribute reads as 0 and throws as well.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() / 100 != 2)
        throw std::runtime_error("request failed");
    co_return parseJson(reply->readAll()).value_or(Json::object());
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    StandIn standIn(1);
    if (!standIn.start()) {
        std::fprintf(stderr, "stand-in: %s\n", qPrintable(standIn.error()));
        return 1;
    }
    const QUrl base = standIn.baseUrl(0);
    const QString bearer = standIn.issueToken(0, QStringLiteral("u-demo"));
    Devices devices;
    // The objects from here on hold pointers to earlier ones, so the order of declaration also
    // keeps each alive longer than its users.
    LoopbackRoomClient rooms(&devices);
    EndpointService endpoints(EndpointConfig::of({base.toString()}), nullptr);
    CallStateService calls(CallStateService::Deps{&rooms, nullptr, &endpoints, nullptr, nullptr});
    NoRealtime realtime;
    Silent tones;
    QNetworkAccessManager nam;

    std::vector<double> ms;
    for (int run = 0; run < 20; ++run) {
        // Filled again for each run because the controller takes it by move; the services behind
        // the pointers are shared by all runs.
        VoiceCallController::Deps d;
        d.calls = &calls;
        d.rooms = &rooms;
        d.realtime = &realtime;
        d.tones = &tones;
        d.post = [&](QString path, Json body) { return post(&nam, base, bearer, path, body); };
        d.mediaBaseUrl = [&] { return endpoints.mediaBaseUrl(); };
        d.apiCandidates = [&] { return endpoints.candidates(); };
        QElapsedTimer timer;
        // Started before the controller is constructed, so construction counts towards the set-up
        // time.
        timer.start();
        auto call = std::make_unique<VoiceCallController>(
            std::move(d), VoiceCallRoute::fromArguments({{QStringLiteral("outgoing"), true},
                                                         {QStringLiteral("convId"), QStringLiteral("cb")}}));
        call->start();
        // Processing events here is what lets the network replies and coroutines advance. The loop
        // ends on connection, on an error or after 30 seconds.
        while (call->connecting() && !call->hasError() && timer.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // Still connecting at this point means the time ran out. Either failure ends the program,
        // so the statistics below can count on 20 values.
        if (call->hasError() || call->connecting()) {
            std::fprintf(stderr, "run %d failed: %s\n", run, qPrintable(call->errorText()));
            return 1;
        }
        ms.push_back(timer.nsecsElapsed() / 1e6);
        // The screen goes first, then its line.
        call.reset();
        bool ended = false;
        // The coroutine reads its captures through this lambda object, so the lambda is kept in a
        // named variable until the loop below has seen the end of the call. A temporary would be
        // gone after the first suspension.
        auto end = [&]() -> QCoro::Task<> {
            co_await calls.endCall();
            ended = true;
        };
        end();
        while (!ended)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    // With 20 values the median is the mean of the 10th and 11th, at indexes 9 and 10: 40 and 44
    // ms would give 42.
    std::printf("call set-up, outgoing route to connected, 20 calls: median %.1f ms, min %.1f ms, "
                "max %.1f ms\n",
                (sorted[9] + sorted[10]) / 2, sorted.front(), sorted.back());
    return 0;
}

#include "bench_call_setup.moc"
