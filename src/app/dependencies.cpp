#include "dependencies.h"

#include "app/feature_modules.h"
#include "core/api/auth_interceptor.h"
#include "core/audio/pcm_audio.h"
#include "core/media/account_files.h"
#include "core/modules/service_registry.h"
#include "core/modules/view_model_sources.h"
#include "core/notifications/captured/notification_platform.h"
#include "core/notifications/captured/notification_store.h"
#include "core/realtime_voice/realtime_voice_client.h"
#include "core/services/device_id_service.h"
#include "core/services/secure_storage_service.h"
#include "core/services/sign_out_cleanup.h"
#include "core/services/update_check_service.h"
#include "core/services/wake_word_service.h"
#include "core/storage/box_store.h"
#include "core/storage/cache_service.h"
#include "core/storage/connectivity_watcher.h"
#include "core/storage/outbox_queue.h"
#include "core/storage/outbox_replay.h"
#include "core/storage/secure_storage.h"
#include "core/utils/logging.h"
#include "core/utils/run_detached.h"

#include <QFileInfo>

#include <algorithm>

namespace orvel {

namespace {

// The voice devices the start-up was handed, owned by it.
class BorrowedVoiceAudioDevices final : public VoiceAudioDevices
{
public:
    explicit BorrowedVoiceAudioDevices(VoiceAudioDevices &devices) : m_devices(devices) {}
    std::unique_ptr<PcmCapture> openCapture() override { return m_devices.openCapture(); }
    std::unique_ptr<PcmPlayer> openPlayer() override { return m_devices.openPlayer(); }
    bool hasInput() const override { return m_devices.hasInput(); }

private:
    VoiceAudioDevices &m_devices;
};

// A renewal answered after the tokens are gone would store them again: it ends first.
QCoro::Task<> stopTokenRenewal(std::weak_ptr<AuthInterceptor> renewal)
{
    if (const std::shared_ptr<AuthInterceptor> auth = renewal.lock())
        co_await auth->cancelRefresh();
}

// The session's own steps: its tokens and marks, then the caches. The user id goes last (see
// registerSignOutCleanup).
void addSessionSignOutSteps(SignOutCleanup &steps, ServiceRegistry &sl,
                            std::weak_ptr<AuthInterceptor> renewal)
{
    SecureStorageService &secure = sl.get<SecureStorageService>();
    steps.add(QStringLiteral("token renewal"),
              [renewal] { return stopTokenRenewal(renewal); });
    // On a disk that refuses even the removal, the store's key goes instead.
    steps.add(QStringLiteral("tokens"), [&secure] { return secure.endSessionTokens(); });
    steps.addSync(QStringLiteral("pin"), [&secure] { secure.clearPin(); });
    steps.addSync(QStringLiteral("biometric switch"),
                  [&secure] { secure.setBiometricEnabled(false); });
    steps.addSync(QStringLiteral("onboarding mark"), [&secure] { secure.clearOnboardingSeen(); });
    steps.addSync(QStringLiteral("badge baselines"), [&secure] {
        secure.storage().remove(SecureStorageService::kSeenCalendarInvites);
        secure.storage().remove(SecureStorageService::kSeenMissedCalls);
    });
    steps.addSync(QStringLiteral("caches"), [&sl] { sl.get<CacheService>().clearAll(); });
    // The pictures and files the account fetched, in the cache folder the next one uses.
    steps.addSync(QStringLiteral("downloaded files"), [] { removeAccountFiles(); });
}

// The offline changes and copies of the account.
void addOfflineSignOutSteps(SignOutCleanup &steps, BoxStore &boxes)
{
    // Unsent offline changes of this account must never be sent under the next one; a drain
    // running meanwhile re-reads each record and finds none to write back.
    steps.addSync(QStringLiteral("offline outbox"),
                  [&boxes] { boxes.box(OutboxQueue::kBoxName).clear(); });
    // The offline copies of the local-first features: the next account starts empty.
    QStringList copies;
    for (const FeatureModule *module : featureModules())
        copies += module->offlineCopyBoxes;
    steps.addSync(QStringLiteral("local-first copies"), [&boxes, copies] {
        for (const QString &name : copies)
            boxes.box(name).clear();
    });
}

// What sign-out clears, in the fixed order of the modules' places. Device preferences stay:
// language, theme, wallpaper, device id, window placement, the wake-word box and the mail
// set-up marks.
void registerSignOutCleanup(ServiceRegistry &sl, BoxStore &boxes,
                            std::weak_ptr<AuthInterceptor> renewal)
{
    const QString dataDir = QFileInfo(boxes.databasePath()).absolutePath();
    sl.registerSingleton(std::make_unique<SignOutCleanup>(SignOutCleanup::markPathIn(dataDir)));
    SignOutRows rows;
    rows.push_back({kSignOutSession,
                    [renewal](SignOutCleanup &steps, ServiceRegistry &registry, BoxStore &) {
                        addSessionSignOutSteps(steps, registry, renewal);
                    }});
    rows.push_back({kSignOutOfflineCopies, [](SignOutCleanup &steps, ServiceRegistry &,
                                              BoxStore &stores) {
                        addOfflineSignOutSteps(steps, stores);
                    }});
    for (const FeatureModule *module : featureModules()) {
        if (module->signOutSteps)
            module->signOutSteps(rows);
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const SignOutRow &a, const SignOutRow &b) { return a.place < b.place; });
    SignOutCleanup &steps = sl.get<SignOutCleanup>();
    for (const SignOutRow &row : rows)
        row.add(steps, sl, boxes);
    // The id marks whose data the device holds: it goes only once everything else went, so a
    // sign-out that left something behind has the next account's sign-in clear it.
    SecureStorageService &secure = sl.get<SecureStorageService>();
    steps.addLast(QStringLiteral("user id"),
                  [&secure] { secure.storage().remove(SecureStorageService::kUserId); });
}

QCoro::Task<> openStores(StartupContext &c)
{
    ServiceRegistry &sl = c.registry;
    sl.registerSingleton(std::make_unique<SecureStorageService>(c.env.secureStorage)); // 1
    auto cache = std::make_unique<CacheService>(c.env.boxes, c.env.clock,
                                                c.env.secureStorage.sealingCodec());
    cache->init();                        // 2
    sl.registerSingleton(std::move(cache)); // 3
    co_await WakeWordService::initBox(c.env.boxes); // 4
}

QCoro::Task<> openEndpoints(StartupContext &c)
{
    auto endpointService =
        std::make_unique<EndpointService>(c.env.endpoints, &c.env.boxes, c.env.clock);
    co_await endpointService->init();
    c.registry.registerSingleton(std::move(endpointService)); // 22
}

// The rows of the registry that span the features: the stores, the HTTP client, the captured
// notifications, the outbox, the update check, the voice devices and the sign-out clean-up.
void addSharedRows(StartupRows &rows)
{
    rows.push_back({.row = 1, .wait = openStores});
    rows.push_back({.row = 9, .run = [](StartupContext &c) {
                        c.env.boxes.box(OutboxQueue::kBoxName);
                    }});
    rows.push_back({.row = 22, .wait = openEndpoints});
    rows.push_back({.row = 24, .run = [](StartupContext &c) {
        ServiceRegistry &sl = c.registry;
        EndpointService &endpoints = sl.get<EndpointService>();
        // 23: the token-refresh client follows the active endpoint; the HTTP client owns it.
        std::unique_ptr<HttpClient> refreshClient = AuthInterceptor::createRefreshClient(endpoints);
        SecureStorageService &secure = sl.get<SecureStorageService>();
        auto deviceIds = std::make_unique<DeviceIdService>(secure);
        deviceIds->init();
        const DeviceIdService &deviceIdService = *deviceIds;
        sl.registerSingleton(std::move(deviceIds)); // 24
        auto auth = std::make_shared<AuthInterceptor>(*refreshClient, secure, endpoints);
        auth->setSessionRefusedHandler(c.env.sessionRefused);
        std::unique_ptr<DioClient> dio = DioClient::create(auth, deviceIdService, endpoints,
                                                           c.insufficientFunds, c.env.dioOptions);
        refreshClient.release()->setParent(dio.get());
        sl.registerSingleton(std::move(dio)); // 25
        c.tokenRenewal = auth;
        // Requests still in flight end now, as cancelled, while every service they return into
        // exists; ended by the clients' own destruction they would resume coroutines of services
        // released before them.
        sl.addResetHook([&sl] {
            if (!sl.isBuilt<DioClient>())
                return;
            DioClient &client = sl.get<DioClient>();
            client.rawClient().close();
            for (HttpClient *other : client.findChildren<HttpClient *>())
                other->close();
        });
    }});
    rows.push_back({.row = 27, .run = [](StartupContext &c) {
        ServiceRegistry &sl = c.registry;
        lazy<captured::NotificationPlatform>(sl, [] { // 27
            return std::make_unique<captured::MethodChannelNotificationPlatform>(
                QStringLiteral("orvel_id/notifications/cmd"),
                QStringLiteral("orvel_id/notifications/stream"));
        });
        lazy<captured::NotificationStore>(sl, [&sl] { // 28
            return std::make_unique<captured::NotificationStore>(
                sl.get<captured::NotificationPlatform>());
        });
        lazy<captured::NotificationPermissionService>(sl, [&sl] { // 29
            return std::make_unique<captured::NotificationPermissionService>(
                sl.get<captured::NotificationPlatform>());
        });
    }});
    rows.push_back({.row = 68, .run = [](StartupContext &c) {
        ServiceRegistry &sl = c.registry;
        BoxStore &boxes = c.env.boxes;
        Clock &clock = c.env.clock;
        lazy<OutboxQueue>(sl, [&boxes, &clock] { // 68
            return std::make_unique<OutboxQueue>(boxes, clock);
        });
        lazy<OutboxReplayService>(sl, [&sl, &clock] { // 69
            return std::make_unique<OutboxReplayService>(sl.get<OutboxQueue>(), clock);
        });
        ConnectivitySource &connectivity = c.env.connectivity;
        lazy<ConnectivityWatcher>(sl, [&sl, &connectivity] { // 70
            return std::make_unique<ConnectivityWatcher>(sl.get<OutboxReplayService>(),
                                                         connectivity);
        });
    }});
    rows.push_back(lazyRow<UpdateCheckService>(83, BuiltFrom<DioClient>{}));
    // The voice features' microphone and player: the start-up's (a test's fakes) or the
    // machine's own.
    rows.push_back({.row = 101, .after = 1, .run = [](StartupContext &c) {
                        if (c.env.audioDevices)
                            c.registry.registerSingleton<VoiceAudioDevices>(
                                std::make_unique<BorrowedVoiceAudioDevices>(*c.env.audioDevices));
                        else
                            c.registry.registerSingleton<VoiceAudioDevices>(
                                std::make_unique<QtVoiceAudioDevices>());
                    }});
    rows.push_back({.row = 102, .run = [](StartupContext &c) {
                        registerSignOutCleanup(c.registry, c.env.boxes, c.tokenRenewal);
                    }});
    // A new connection to the realtime voice proxy for each voice session.
    rows.push_back({.row = 102, .after = 1, .run = [](StartupContext &c) {
                        factory<RealtimeVoiceConnection>(
                            c.registry, [] { return std::make_unique<RealtimeVoiceClient>(); });
                    }});
}

} // namespace

QCoro::Task<> setupDependencies(ServiceRegistry &sl, AppEnvironment &env)
{
    StartupRows rows;
    addSharedRows(rows);
    for (const FeatureModule *module : featureModules()) {
        if (module->services)
            module->services(rows);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const StartupRow &a, const StartupRow &b) {
        return a.row != b.row ? a.row < b.row : a.after < b.after;
    });
    StartupContext context{sl, env};
    for (const StartupRow &row : rows) {
        if (row.wait)
            co_await row.wait(context);
        else
            row.run(context);
    }

    // A sign-out that could not clear everything is finished before anything reads what it
    // left (the outbox of the signed-out account among it).
    SignOutCleanup &cleanup = sl.get<SignOutCleanup>();
    if (cleanup.isUnfinished()) {
        qCInfo(lcSignOut).noquote() << "[SignOut] finishing the clean-up of an earlier sign-out";
        const QStringList failed = co_await cleanup.run();
        if (!failed.isEmpty())
            qCWarning(lcSignOut).noquote()
                << "[SignOut] the earlier sign-out is still unfinished: " + failed.join(u", ");
    }

    // Boot of the outbox.
    sl.get<OutboxQueue>().onBoot();
    OutboxReplayService &replay = sl.get<OutboxReplayService>();
    for (const FeatureModule *module : featureModules()) {
        if (module->replayHandlers)
            module->replayHandlers(sl, replay);
    }
    sl.get<ConnectivityWatcher>().start();
    runDetached(replay.drain(), QStringLiteral("[Outbox] first drain"));
}

} // namespace orvel
