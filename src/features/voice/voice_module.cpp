/*
 * Wires room calls into the application: the services behind a call, the controller behind the
 * call screen, and the module record that hands both to start-up. addServices() registers them in
 * dependency order, since later ones look up earlier ones. voiceCallFactory() then reads the
 * registry when a call page is made, packs what the controller needs into a Deps value of pointers
 * and callbacks, connects the outside events and starts the controller. DioClient, EndpointService
 * and Router are captured through QPointer, so a callback that outlives one of them sees null
 * instead of a dangling pointer.
 */
#include "features/voice/voice_module.h"

#include "core/api/api_exception.h"
#include "core/api/dio_client.h"
#include "core/api/endpoint_service.h"
#include "core/api/error_texts.h"
#include "core/api/http_client.h"
#include "core/audio/pcm_audio.h"
#include "core/media/call_audio_channel.h"
#include "core/media/desktop_call_audio_channel.h"
#include "core/media/loopback_room_client.h"
#include "core/media/media_devices.h"
#include "core/media/media_room.h"
#include "core/modules/service_registry.h"
#include "core/notifications/notification_service.h"
#include "core/platform/adapters/app_lifecycle.h"
#include "core/platform/adapters/call_kit.h"
#include "core/platform/adapters/desktop_av_permission.h"
#include "core/platform/platform_settings_opener.h"
#include "core/realtime_voice/realtime_voice_client.h"
#include "core/router/router.h"
#include "core/services/call_state_service.h"
#include "core/services/secure_storage_service.h"
#include "features/messenger/data/messenger_remote_data_source.h"
#include "features/shared/module_wiring.h"
#include "features/voice/data/messenger_call_realtime.h"
#include "features/voice/data/room_chat_api.h"
#include "features/voice/data/video_effects_service.h"
#include "features/voice/presentation/call_line_endings.h"
#include "features/voice/presentation/call_tone_player.h"
#include "features/voice/presentation/screen_wake_lock.h"
#include "features/voice/presentation/voice_call_controller.h"
#include "features/voice/presentation/voice_screens.h"
#include "l10n/l10n_qml.h"
#include "l10n/locale_choice.h"
#include "l10n/localization.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

namespace orvel {

namespace {

// --- The call screen ------------------------------------------------------------------------

// A public-room request without credentials, on the primary host.
QCoro::Task<Json> plainRequest(QString base, QByteArray method, QString path,
                               std::optional<Json> body)
{
    // The client is built for this one request from the base and two JSON headers, so nothing set
    // on the shared DioClient goes along. The parameters are taken by value because the coroutine
    // frame must hold them across the wait.
    HttpClientOptions options;
    options.baseUrl = base;
    options.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    // Owned by the coroutine frame, which keeps it alive until send() has finished.
    auto client = std::make_unique<HttpClient>(options);
    HttpRequest request;
    request.method = method;
    request.path = path;
    // A GET passes no body, and the request then keeps its default one.
    if (body)
        request.body = *body;
    const HttpResponse response = co_await client->send(std::move(request));
    co_return response.data;
}

// A text of the current language by key, with its one argument when it takes one.
QString callText(const QString &key, const QString &argument)
{
    // Texts without an argument are properties of the L10n object, those with one are invokable
    // methods; both are found by name at run time, so a misspelt key shows up only when it is
    // used.
    L10n &texts = Localization::instance().qml();
    const QByteArray name = key.toLatin1();
    // An empty argument counts as no argument: a text that takes one is then looked up as a
    // property, and the key itself comes back if there is no such property.
    if (argument.isEmpty()) {
        const QVariant value = texts.property(name.constData());
        return value.isValid() ? value.toString() : key;
    }
    QString out;
    // invokeMethod returns false when no method of that name takes a single QString, and the key
    // is then returned in place of a text.
    if (QMetaObject::invokeMethod(&texts, name.constData(), Q_RETURN_ARG(QString, out),
                                  Q_ARG(QString, argument)))
        return out;
    return key;
}

ViewModelFactory voiceCallFactory(const std::shared_ptr<ViewModelSources> &src)
{
    // The factory and several callbacks below each hold a share of the sources, so these live at
    // least as long as the controller that keeps the callbacks.
    return [src](RoutePage &page) -> std::unique_ptr<QObject> {
        ServiceRegistry &registry = src->registry;
        CallStateService *calls = registered<CallStateService>(registry);
        RoomClient *rooms = registered<RoomClient>(registry);
        DioClient *dio = registered<DioClient>(registry);
        MessengerRemoteDataSource *messenger = registered<MessengerRemoteDataSource>(registry);
        EndpointService *endpoints = registered<EndpointService>(registry);
        // A page cannot run without these five, so no controller is made if one is missing. The
        // services looked up further down are not part of this check and are passed on as they are
        // found.
        if (!calls || !rooms || !dio || !messenger || !endpoints)
            return nullptr;
        // From the first call on, the lines no screen shows are ended when their end is said.
        registered<CallLineEndings>(registry);
        // These three are made anew for each call page, unlike the services from the registry.
        auto realtime = std::make_shared<MessengerCallRealtime>(*messenger);
        auto tones = std::make_shared<SoundEffectTonePlayer>();
        auto wakeLock = std::make_shared<SystemScreenWakeLock>();

        VoiceCallController::Deps d;
        d.calls = calls;
        d.rooms = rooms;
        d.audio = registered<CallAudioChannel>(registry);
        d.realtime = realtime.get();
        d.tones = tones.get();
        d.wakeLock = wakeLock.get();
        // The fields above are raw pointers; this list holds the shared ownership that keeps their
        // targets alive. Whoever takes the Deps must keep it for as long as those pointers are
        // used.
        d.owned = {realtime, tones, wakeLock};
        d.clock = &src->clock;
        QPointer<DioClient> client(dio);
        d.post = [client](QString path, Json body) {
            return postThrough(client, std::move(path), std::move(body));
        };
        d.get = [client](QString path) -> QCoro::Task<Json> {
            // Thrown inside the coroutine, so the caller meets it at co_await like a failed
            // request. The captured pointer is read only before the first suspension, because
            // captures live in the lambda object and not in the coroutine frame.
            if (!client)
                throw std::runtime_error("no service client");
            co_return co_await client->get(path);
        };
        QPointer<EndpointService> endpointGuard(endpoints);
        const auto primary = [endpointGuard]() -> QString {
            // Guests are not signed in: the first candidate, never a mirror chosen later.
            if (endpointGuard && !endpointGuard->candidates().isEmpty())
                return endpointGuard->candidates().first();
            // Reached when the service is gone or its candidate list is empty, so guest requests
            // still have a host to go to.
            return EndpointConfig::builtIn().primaryHost;
        };
        // primary() is evaluated at each call, so a changed candidate list takes effect with the
        // next request, and the result is copied into the coroutine.
        d.plainGet = [primary](QString path) {
            return plainRequest(primary(), "GET", std::move(path), std::nullopt);
        };
        d.plainPost = [primary](QString path, Json body) {
            return plainRequest(primary(), "POST", std::move(path), std::move(body));
        };
        // An empty string stands for a service that is already gone; the candidates below become
        // an empty list in the same case.
        d.mediaBaseUrl = [endpointGuard] {
            return endpointGuard ? endpointGuard->mediaBaseUrl() : QString();
        };
        d.apiCandidates = [endpointGuard] {
            return endpointGuard ? endpointGuard->candidates() : QStringList();
        };
        // None covers both cases: no storage at hand and no stored id.
        d.ownUserId = [src]() -> std::optional<QString> {
            SecureStorageService *storage = src->secureStorage();
            return storage ? storage->getUserId() : std::nullopt;
        };
        d.endSystemCalls = [] { return CallKitPlatform::instance().endAllCalls(); };
        d.text = callText;
        d.readSecure = [src](const QString &key) -> std::optional<QString> {
            SecureStorageService *storage = src->secureStorage();
            return storage ? storage->read(key) : std::nullopt;
        };
        // Without a storage the value is dropped and the caller is not told.
        d.writeSecure = [src](const QString &key, const QString &value) {
            if (SecureStorageService *storage = src->secureStorage())
                storage->write(key, value);
        };
        d.effects = registered<VideoEffectsService>(registry);
        // Looked up at each use and not here, so opening a call page does not by itself ask the
        // registry for the chat service.
        d.roomChatApi = [src]() -> RoomChatApi * { return registered<RoomChatApi>(src->registry); };
        d.primaryBase = primary;
        d.copyText = [](const QString &text) { QGuiApplication::clipboard()->setText(text); };
        d.searchUsers = [client](QString query) -> QCoro::Task<Json> {
            if (!client)
                throw std::runtime_error("no service client");
            QueryParams params;
            params.append({QStringLiteral("q"), query});
            co_return co_await client->get(QStringLiteral("/messenger/users/search"), params);
        };
        d.cameraPermission = []() -> QCoro::Task<bool> {
            co_return co_await DesktopAvPermission::requestCamera();
        };
        d.openSettings = [] { PlatformSettingsOpener::instance().open(PlatformSettingsOpener::Page::Camera); };
        // Only an ApiException carries a message that can be resolved into the current language;
        // the text of other exceptions is shown as it is, read as UTF-8.
        d.describeError = [](const std::exception &e) -> QString {
            if (const auto *api = dynamic_cast<const ApiException *>(&e))
                return resolveErrorMessage(Localization::instance().current(), api->message());
            return QString::fromUtf8(e.what());
        };
        // Each navigation waits for the next turn: the screen may leave while its page is still
        // being made (a redirect found at once), and a page popped inside the router's own
        // push would be shown with its controller already gone.
        QPointer<Router> router(&src->router());
        // Answered at once, while the three navigations below only take effect on a later turn, so
        // the answer does not yet reflect one that is still waiting.
        d.navigation.canGoBack = [router] { return router && router->canPop(); };
        d.navigation.goBack = [router] {
            QTimer::singleShot(0, router, [router] {
                if (router)
                    router->pop();
            });
        };
        d.navigation.go = [router](const QString &location) {
            QTimer::singleShot(0, router, [router, location] {
                if (router)
                    router->go(location);
            });
        };
        // Swaps the top page in two steps: with home and call on the stack, pop leaves home, and
        // the later push gives home and the new location.
        d.navigation.replace = [router](const QString &location) {
            QTimer::singleShot(0, router, [router, location] {
                if (!router)
                    return;
                // With nothing beneath the call page a pop is impossible, so the router goes
                // straight to the location.
                if (!router->canPop()) {
                    router->go(location);
                    return;
                }
                router->pop();
                // After the closing page's frame, so the new screen starts on its own.
                QTimer::singleShot(16, router, [router, location] {
                    // Checked again because the router may have been destroyed between the pop and
                    // this turn.
                    if (router)
                        router->pushLocation(location);
                });
            });
        };

        // The in-call assistant: its own proxy connection on the active base.
        d.makeVoiceConnection = [] { return std::make_unique<RealtimeVoiceClient>(); };
        // The fallback is static because the Deps keeps only a raw pointer to it, which must stay
        // valid after this function has returned.
        static QtVoiceAudioDevices callMachineAudio;
        VoiceAudioDevices *voiceAudio = registered<VoiceAudioDevices>(registry);
        d.voiceAudio = voiceAudio ? voiceAudio : &callMachineAudio;
        d.accessToken = [src]() -> std::optional<QString> {
            SecureStorageService *storage = src->secureStorage ? src->secureStorage() : nullptr;
            return storage ? storage->getAccessToken() : std::nullopt;
        };
        d.activeBase = [endpointGuard] { return endpointGuard ? endpointGuard->baseUrl() : QString(); };
        d.localeCode = [] {
            return normalizeLanguageCode(parseLocaleName(Localization::instance().localeName()).language);
        };
        // The Deps is moved from here on, so every field must be set above this line.
        auto controller = std::make_unique<VoiceCallController>(
            std::move(d), VoiceCallRoute::fromArguments(page.arguments()));
        // Ownership leaves with the return value, so the handlers keep a plain pointer. It is also
        // the context object of both connections, which Qt drops when the controller is destroyed,
        // so neither handler can run on a dead one.
        VoiceCallController *raw = controller.get();
        QObject::connect(&NotificationService::callEvents(), &CallEventStream::callKitEvent, raw,
                         [raw](const CallKitEvent &event) { raw->callKitEvent(event.name); });
        LifecycleSource *lifecycle = &src->lifecycle;
        // The source reports each state change; only the return to the foreground matters here.
        QObject::connect(lifecycle, &LifecycleSource::stateChanged, raw, [raw, lifecycle] {
            if (lifecycle->state() == AppLifecycleState::Resumed)
                raw->resumed();
        });
        // Comes after the connections, so that events raised during start-up already reach the
        // controller. It runs before the page has its controller, which is why the navigations
        // above are deferred.
        raw->start();
        return controller;
    };
}

void addViewModels(ViewModelFactories &factories, const SharedViewModelSources &src)
{
    // The key is the same name the screen table uses; renaming the screen means changing both.
    factories.insert(QStringLiteral("VoiceCallScreen"), voiceCallFactory(src));
}

// Devices the start-up was handed (a test's tone source), owned by it.
class BorrowedMediaDevices final : public MediaDevices
{
public:
    // Only a reference is kept, so the devices must outlive this wrapper. It lets the registry own
    // an object as usual without taking over the devices themselves.
    explicit BorrowedMediaDevices(MediaDevices &devices) : m_devices(devices) {}
    std::unique_ptr<AudioCapture> openMicrophone() override { return m_devices.openMicrophone(); }
    std::unique_ptr<AudioPlayback> openSpeaker() override { return m_devices.openSpeaker(); }
    std::unique_ptr<VideoCapture> openCamera(bool front) override
    {
        return m_devices.openCamera(front);
    }
    std::unique_ptr<VideoCapture> openScreen() override { return m_devices.openScreen(); }

private:
    MediaDevices &m_devices;
};

void addServices(StartupRows &rows)
{
    rows.push_back(lazyRow<RoomChatApi>(59, BuiltFrom<DioClient>{}));
    // Room calls: the media client (the loopback hub's until a media-server client exists),
    // the native audio channel (none on this platform) and the process-wide call lines.
    rows.push_back({.row = 62, .after = 1, .run = [](StartupContext &c) {
        ServiceRegistry &sl = c.registry;
        // Both branches register under the MediaDevices type, so the services below do not know
        // which kind they were given.
        if (c.env.mediaDevices)
            sl.registerSingleton<MediaDevices>(
                std::make_unique<BorrowedMediaDevices>(*c.env.mediaDevices));
        else
            sl.registerSingleton<MediaDevices>(std::make_unique<QtMediaDevices>());
        // Needs the MediaDevices registered just above. The room client and the audio channel must
        // in turn be there before the CallStateService, which fetches them at once, along with
        // DioClient and EndpointService from earlier start-up steps.
        sl.registerSingleton<RoomClient>(
            std::make_unique<LoopbackRoomClient>(&sl.get<MediaDevices>()));
        sl.registerSingleton<CallAudioChannel>(std::make_unique<DesktopCallAudioChannel>());
        sl.registerSingleton(std::make_unique<CallStateService>(CallStateService::Deps{
            &sl.get<RoomClient>(), &sl.get<DioClient>(), &sl.get<EndpointService>(),
            &sl.get<CallAudioChannel>(), &c.env.clock}));
        // The registry remains the owner; this only makes the same object reachable without it.
        CallStateService::setInstance(&sl.get<CallStateService>());
        Clock &clock = c.env.clock;
        // Built at the first lookup, which the call page's factory makes. The messenger source is
        // therefore needed only by then, but the registry and the clock are captured by reference
        // and must still exist.
        lazy<CallLineEndings>(sl, [&sl, &clock] {
            // A raw pointer for now, because its owner does not exist yet; setParent() below hands
            // it to the endings object, which deletes it as a Qt child.
            auto *realtime = new MessengerCallRealtime(sl.get<MessengerRemoteDataSource>());
            QPointer<DioClient> client(&sl.get<DioClient>());
            CallLineEndings::Deps d;
            d.calls = &sl.get<CallStateService>();
            d.realtime = realtime;
            d.clock = &clock;
            d.post = [client](QString path, Json body) {
                return postThrough(client, std::move(path), std::move(body));
            };
            auto endings = std::make_unique<CallLineEndings>(std::move(d));
            realtime->setParent(endings.get());
            return endings;
        });
    }});
    rows.push_back(lazyRow<VideoEffectsService>(84));
}

} // namespace

const FeatureModule &voiceModule()
{
    // Built at the first call and kept for the whole process. It stores a pointer to the screen
    // table, which is valid because that table is a static too.
    static const FeatureModule module{
        .name = QStringLiteral("voice"),
        .screens = {&voiceScreens()},
        .viewModels = addViewModels,
        .services = addServices,
    };
    return module;
}

} // namespace orvel
