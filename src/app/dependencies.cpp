#include "dependencies.h"

#include "app/service_registry.h"
#include "core/api/auth_interceptor.h"
#include "core/notifications/captured/notification_platform.h"
#include "core/notifications/captured/notification_store.h"
#include "core/platform/adapters/app_lifecycle.h"
#include "core/router/session_lock.h"
#include "core/services/device_id_service.h"
#include "core/services/secure_storage_service.h"
#include "core/services/sign_out_cleanup.h"
#include "core/services/update_check_service.h"
#include "core/storage/box_store.h"
#include "core/storage/cache_service.h"
#include "core/storage/connectivity_watcher.h"
#include "core/storage/outbox_queue.h"
#include "core/storage/outbox_replay.h"
#include "core/storage/secure_storage.h"
#include "core/utils/run_detached.h"
#include "features/agent_shell/agent_client.h"
#include "features/assistant/assistant_services.h"
#include "features/assistant/data/messenger_bloc_state_access.h"
#include "features/auth/auth_repository.h"
#include "features/billing/billing_services.h"
#include "features/calendar/data/calendar_local_data_source.h"
#include "features/calendar/data/calendar_outbox_replay_handler.h"
#include "features/calendar/data/calendar_remote_data_source.h"
#include "features/calendar/repository/calendar_repository.h"
#include "features/call_history/call_history_cache_service.h"
#include "features/contacts/data/contacts_local_data_source.h"
#include "features/contacts/data/contacts_outbox_replay_handler.h"
#include "features/contacts/repository/contacts_repository.h"
#include "core/services/wake_word_service.h"
#include "core/services/wallpaper_service.h"
#include "features/kyc/data/kyc_remote_data_source.h"
#include "features/kyc/data/kyc_repository_impl.h"
#include "features/kyc/presentation/kyc_bloc.h"
#include "features/mail/mail_repository.h"
#include "features/mesh/device_key_sync.h"
#include "features/mesh/mesh_bootstrap.h"
#include "features/mesh/mesh_services.h"
#include "features/mesh/mesh_static_key.h"
#include "features/mesh/mesh_transport.h"
#include "features/messenger/data/messenger_remote_data_source.h"
#include "features/messenger/data/socket_token_source.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"
#include "features/messenger/presentation/bloc/messenger_platform_adapters.h"
#include "features/messenger/services/messenger_repository.h"
#include "features/messenger/services/messenger_stores.h"
#include "features/notes/data/notes_local_data_source.h"
#include "features/notes/data/notes_outbox_replay_handler.h"
#include "features/notes/data/notes_remote_data_source.h"
#include "features/notes/repository/notes_repository.h"
#include "features/oauth/oauth_repository.h"
#include "features/presence/presence_service.h"
#include "features/profile/profile_repository.h"
#include "features/profile_sections/profile_sections_repository.h"
#include "features/sessions/sessions_repository.h"
#include "features/tenant/data/tenant_remote_data_source.h"
#include "features/tenant/data/tenant_repository_impl.h"
#include "features/tenant/presentation/tenant_bloc.h"
#include "core/media/call_audio_channel.h"
#include "core/media/desktop_call_audio_channel.h"
#include "core/media/loopback_room_client.h"
#include "core/media/media_devices.h"
#include "features/voice/call_services.h"
#include "features/group_calls/data/group_call_repository_impl.h"
#include "features/group_calls/presentation/group_call_bloc.h"
#include "features/voice_enrollment/voice_enrollment.h"
#include "core/audio/pcm_audio.h"
#include "features/assistant/tools/call_room_chat_access.h"
#include "core/realtime_voice/realtime_voice_client.h"

#include <QUuid>

namespace orvel {

namespace {

// Devices the start-up was handed (a test's tone source), owned by it.
class BorrowedMediaDevices final : public MediaDevices
{
public:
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

} // namespace

namespace {

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

template <typename T, typename Make>
void lazy(ServiceRegistry &sl, Make make, const QString &name = {})
{
    sl.registerLazySingleton<T>(std::function<std::unique_ptr<T>()>(std::move(make)), name);
}

template <typename T, typename Make> void factory(ServiceRegistry &sl, Make make)
{
    sl.registerFactory<T>(std::function<std::unique_ptr<T>()>(std::move(make)));
}

// A lookup of a registered single instance, made when asked; null when not registered.
template <typename T> std::function<T *()> lookupOf(ServiceRegistry &sl)
{
    return [&sl]() -> T * { return sl.isRegistered<T>() ? &sl.get<T>() : nullptr; };
}

// The mesh's own pieces: key sync for the signed-in user, registered anew by each bootstrap
// over what this platform does not register (so building it fails and its callers log that),
// and the messenger's sends handed to the messaging service.
QCoro::Task<> reRegisterKeySync(ServiceRegistry &sl, QString userId)
{
    if (sl.isRegistered<DeviceKeySyncService>())
        sl.unregister<DeviceKeySyncService>();
    lazy<DeviceKeySyncService>(sl, [&sl, userId] {
        return std::make_unique<DeviceKeySyncService>(
            sl.get<DeviceKeysApiClient>(), sl.get<HiveContactKeyStore>(),
            sl.get<ContactKeyStore>(), sl.get<mesh::MeshStaticKey>(), userId, Clock::instance());
    });
    co_return;
}

QCoro::Task<> fetchContactKeysVia(ServiceRegistry &sl, QString contactUserId)
{
    co_await sl.get<DeviceKeySyncService>().fetchContactKeys(contactUserId);
}

QCoro::Task<> sendOverMesh(MeshMessagingService &service, Json envelope, QByteArray device)
{
    const mesh::Envelope parsed = mesh::Envelope::fromJson(envelope);
    const mesh::PeerId to(device);
    co_await service.sendEnvelope(parsed, to);
}

} // namespace

AssistantToolServices assistantToolServices(ServiceRegistry &sl)
{
    AssistantToolServices s;
    s.dio = lookupOf<DioClient>(sl);
    s.secureStorage = lookupOf<SecureStorageService>(sl);
    s.updateCheck = lookupOf<UpdateCheckService>(sl);
    s.messengerRemote = lookupOf<MessengerRemoteDataSource>(sl);
    s.messengerRepository = lookupOf<IMessengerRepository>(sl);
    s.notificationPermission = lookupOf<captured::NotificationPermissionService>(sl);
    s.notificationStore = lookupOf<captured::NotificationStore>(sl);
    s.billing = lookupOf<BillingRepository>(sl);
    s.agent = lookupOf<AgentClient>(sl);
    // The one messenger state holder, made at the first tool call that needs it.
    s.messengerState = [&sl]() -> MessengerStateAccess * {
        if (!sl.isRegistered<MessengerBloc>())
            return nullptr;
        return &MessengerBlocStateAccess::of(sl.get<MessengerBloc>());
    };
    // The room chat of the active call line, built on first use over the call state and the
    // configured client; shared by the copies of these lookups.
    auto roomChat = std::make_shared<std::unique_ptr<CallRoomChatAccess>>();
    s.roomChat = [&sl, roomChat]() -> RoomChatAccess * {
        if (!*roomChat) {
            if (!sl.isRegistered<CallStateService>() || !sl.isRegistered<RoomChatApi>())
                return nullptr;
            *roomChat = std::make_unique<CallRoomChatAccess>(sl.get<CallStateService>(),
                                                             sl.get<RoomChatApi>());
        }
        return roomChat->get();
    };
    return s;
}

namespace {

// A renewal answered after the tokens are gone would store them again: it ends first.
QCoro::Task<> stopTokenRenewal(std::weak_ptr<AuthInterceptor> renewal)
{
    if (const std::shared_ptr<AuthInterceptor> auth = renewal.lock())
        co_await auth->cancelRefresh();
}

// What sign-out clears, in this order. Device preferences stay: language, theme, wallpaper,
// device id, window placement, the wake-word box and the mail set-up marks.
void registerSignOutCleanup(ServiceRegistry &sl, BoxStore &boxes,
                            std::weak_ptr<AuthInterceptor> renewal)
{
    sl.registerSingleton(std::make_unique<SignOutCleanup>());
    SignOutCleanup &steps = sl.get<SignOutCleanup>();
    SecureStorageService &secure = sl.get<SecureStorageService>();
    steps.add(QStringLiteral("token renewal"),
              [renewal] { return stopTokenRenewal(renewal); });
    steps.addSync(QStringLiteral("tokens"), [&secure] { secure.clearTokens(); });
    steps.addSync(QStringLiteral("user id"),
                  [&secure] { secure.storage().remove(SecureStorageService::kUserId); });
    steps.addSync(QStringLiteral("pin"), [&secure] { secure.clearPin(); });
    steps.addSync(QStringLiteral("biometric switch"),
                  [&secure] { secure.setBiometricEnabled(false); });
    steps.addSync(QStringLiteral("onboarding mark"), [&secure] { secure.clearOnboardingSeen(); });
    steps.addSync(QStringLiteral("badge baselines"), [&secure] {
        secure.storage().remove(SecureStorageService::kSeenCalendarInvites);
        secure.storage().remove(SecureStorageService::kSeenMissedCalls);
    });
    steps.addSync(QStringLiteral("caches"), [&sl] { sl.get<CacheService>().clearAll(); });
    steps.addSync(QStringLiteral("mesh contact keys"),
                  [&sl] { sl.get<HiveContactKeyStore>().clear(); });
    // After the messenger's disconnect: the next account must never see this one's
    // conversations, requests or invitation, nor what a late answer of this one brings.
    steps.addSync(QStringLiteral("messenger state"), [&sl] {
        if (sl.isBuilt<MessengerBloc>())
            sl.get<MessengerBloc>().resetForSignOut();
    });
    steps.addSync(QStringLiteral("messenger caches"),
                  [&sl] { sl.get<MessengerCacheService>().clearAll(); });
    steps.addSync(QStringLiteral("pending messages"),
                  [&sl] { sl.get<PendingMessageService>().clearAll(); });
    steps.addSync(QStringLiteral("mesh send queue"), [&sl] {
        if (sl.isBuilt<PendingMeshSendQueue>())
            sl.get<PendingMeshSendQueue>().clear();
    });
    // Old saved messages not yet moved belong to this account: none may reach the next one's.
    steps.addSync(QStringLiteral("saved-messages migration"), [&sl, &boxes] {
        if (sl.isBuilt<HiveFavoritesMigrationService>())
            sl.get<HiveFavoritesMigrationService>().stopForSignOut();
        else
            HiveFavoritesMigrationService::discardLegacyEntries(boxes);
    });
    steps.addSync(QStringLiteral("messenger sync cursors"),
                  [&sl] { sl.get<SyncCursorStorage>().clear(); });
    steps.addSync(QStringLiteral("saved conversation id"),
                  [&sl] { sl.get<SavedConversationIdCache>().clear(); });
    steps.addSync(QStringLiteral("message drafts"),
                  [&sl] { sl.get<MessageDraftService>().clear(); });
    // Unsent offline changes of this account must never be sent under the next one; a drain
    // running meanwhile re-reads each record and finds none to write back.
    steps.addSync(QStringLiteral("offline outbox"),
                  [&boxes] { boxes.box(OutboxQueue::kBoxName).clear(); });
    // The offline copies of calendar, notes and contacts: the next account starts empty.
    steps.addSync(QStringLiteral("local-first copies"), [&boxes] {
        for (const QString &name :
             {CalendarLocalDataSource::kBoxName, NotesLocalDataSource::kBoxName,
              NotesLocalDataSource::kTombstonesBoxName, ContactsLocalDataSource::kBoxName})
            boxes.box(name).clear();
    });
    // The next account must never see the previous one's session list.
    steps.addSync(QStringLiteral("sessions list"), [] { SessionsBloc::resetAll(); });
    // Nor the previous one's balance; answers still on their way are dropped.
    steps.addSync(QStringLiteral("global balance"), [&sl] {
        if (sl.isBuilt<BalanceBloc>(kGlobalBalance))
            sl.get<BalanceBloc>(kGlobalBalance).reset();
    });
    // Nor the previous one's verification status or applicant data.
    steps.addSync(QStringLiteral("verification state"), [] { KycBloc::resetAll(); });
    steps.addSync(QStringLiteral("organisations state"), [] { TenantBloc::resetAll(); });
    // Nor the previous one's profile; loads and updates still on their way are dropped.
    steps.addSync(QStringLiteral("profile state"), [] { ProfileBloc::resetAll(); });
    // The cached calls and personal room show on the next account's first frame otherwise.
    steps.addSync(QStringLiteral("call history cache"),
                  [&sl] { sl.get<CallHistoryCacheService>().clear(); });
}

} // namespace

QCoro::Task<> setupDependencies(ServiceRegistry &sl, AppEnvironment &env)
{
    BoxStore &boxes = env.boxes;
    Clock &clock = env.clock;

    // Storage, caches and boxes.
    sl.registerSingleton(std::make_unique<SecureStorageService>(env.secureStorage)); // 1
    auto cache = std::make_unique<CacheService>(boxes, clock, env.secureStorage.sealingCodec());
    cache->init();                                                        // 2
    sl.registerSingleton(std::move(cache));                               // 3
    co_await WakeWordService::initBox(boxes);                             // 4
    co_await MessengerCacheService::init(boxes);                          // 5
    sl.registerSingleton(std::make_unique<MessengerCacheService>(boxes)); // 6
    boxes.box(SyncCursorStorage::kBoxName);                               // 7
    lazy<SyncCursorStorage>(sl, [&boxes] { return std::make_unique<SyncCursorStorage>(boxes); });
    for (const char *name :
         {"outbox_v1", "notes_local", "notes_tombstones", "calendar_events_local", "contacts_local",
          "assistant_draft", "assistant_instructions"})
        boxes.box(QString::fromLatin1(name)); // 9
    Box &assistantDraft = boxes.box(QStringLiteral("assistant_draft"));
    Box &assistantInstructions = boxes.box(QStringLiteral("assistant_instructions"));
    lazy<AssistantInstructionsRepository>(sl, [&sl, &assistantInstructions, &clock] { // 10
        return std::make_unique<AssistantInstructionsRepository>(sl.get<DioClient>(),
                                                                 assistantInstructions, clock);
    });
    boxes.box(SavedConversationIdCache::kBoxName); // 11
    lazy<SavedConversationIdCache>(sl, [&boxes] {  // 12
        return std::make_unique<SavedConversationIdCache>(boxes);
    });
    auto meshHistory = std::make_unique<HiveMeshCallHistoryRepository>(boxes);
    co_await meshHistory->init();
    sl.registerSingleton<MeshCallHistoryRepository>(std::move(meshHistory)); // 13
    auto meshPrefs = std::make_unique<MeshPrefsService>(boxes);
    co_await meshPrefs->init();
    sl.registerSingleton(std::move(meshPrefs)); // 14
    auto drafts = std::make_unique<MessageDraftService>(boxes);
    co_await drafts->init();
    sl.registerSingleton(std::move(drafts));            // 15
    lazy<AssistantDraftStorage>(sl, [&assistantDraft] { // 16
        return std::make_unique<AssistantDraftStorage>(assistantDraft);
    });
    auto pendingMessages = std::make_unique<PendingMessageService>(boxes);
    co_await pendingMessages->init();
    sl.registerSingleton(std::move(pendingMessages)); // 17
    auto callHistory = std::make_unique<CallHistoryCacheService>(boxes);
    co_await callHistory->init();
    sl.registerSingleton(std::move(callHistory)); // 18
    auto contactsCache = std::make_unique<ContactsCacheService>(boxes);
    co_await contactsCache->init();
    sl.registerSingleton(std::move(contactsCache)); // 19
    auto notesList = std::make_unique<SimpleListCache>(boxes, QStringLiteral("notes_cache"));
    notesList->init();
    sl.registerSingleton(std::move(notesList), kNotesListCache); // 20
    auto calendarList = std::make_unique<SimpleListCache>(boxes, QStringLiteral("calendar_cache"));
    calendarList->init();
    sl.registerSingleton(std::move(calendarList), kCalendarListCache); // 21

    // Endpoints and the HTTP client.
    auto endpointService = std::make_unique<EndpointService>(env.endpoints, &boxes, clock);
    co_await endpointService->init();
    EndpointService &endpoints = *endpointService;
    sl.registerSingleton(std::move(endpointService)); // 22
    // 23: the token-refresh client follows the active endpoint; the HTTP client owns it.
    std::unique_ptr<HttpClient> refreshClient = AuthInterceptor::createRefreshClient(endpoints);
    SecureStorageService &secure = sl.get<SecureStorageService>();
    auto deviceIds = std::make_unique<DeviceIdService>(secure);
    deviceIds->init();
    const DeviceIdService &deviceIdService = *deviceIds;
    sl.registerSingleton(std::move(deviceIds)); // 24
    auto auth = std::make_shared<AuthInterceptor>(*refreshClient, secure, endpoints);
    auth->setSessionRefusedHandler(env.sessionRefused);
    auto presenter =
        std::make_shared<InsufficientFundsSheetPresenter>(env.rootWindow, env.pushLocation);
    std::unique_ptr<DioClient> dio =
        DioClient::create(auth, deviceIdService, endpoints, presenter, env.dioOptions);
    refreshClient.release()->setParent(dio.get());
    sl.registerSingleton(std::move(dio)); // 25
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
    lazy<AgentClient>(sl, [&sl] {         // 26
        return std::make_unique<AgentClient>(sl.get<DioClient>().rawClient());
    });

    // Captured notifications and the mesh.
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
    sl.registerSingleton<mesh::MeshTransport>(
        std::make_unique<mesh::MeshTransportDesktopStub>()); // 30
    sl.registerSingleton(co_await HiveContactKeyStore::open(boxes));                   // 31
    lazy<MeshMessagingService>(sl, [&sl, &clock] {                                     // 32
        return std::make_unique<MeshMessagingService>(
            std::make_unique<ContactKeyStore>(),
            mesh::MeshStaticKey::loadOrCreate(sl.get<SecureStorageService>()),
            sl.get<mesh::MeshTransport>(), clock);
    });
    lazy<MeshStatusBloc>(sl, [&sl] { // 33
        const auto none = [](const QByteArray &) -> std::optional<QString> { return std::nullopt; };
        return std::make_unique<MeshStatusBloc>(none, none, sl.get<mesh::MeshTransport>());
    });
    // The signed-in user's id as the messenger's state holds it; until that state holder
    // carries one (or while it is not made), the stored "user_id" stands in. None when it
    // cannot be read.
    const auto currentUserId = [&sl]() -> std::optional<QString> {
        try {
            if (sl.isBuilt<MessengerBloc>()) {
                if (const std::optional<QString> id = sl.get<MessengerBloc>().currentUserId())
                    return id;
            }
            return sl.get<SecureStorageService>().read(SecureStorageService::kUserId);
        } catch (const std::exception &) {
            return std::nullopt;
        }
    };
    lazy<MeshMessengerAdapter>(sl, [&sl, currentUserId] { // 34
        MeshMessagingService &mesh = sl.get<MeshMessagingService>();
        const auto noUserKey = [](const QByteArray &) -> std::optional<QByteArray> {
            return std::nullopt;
        };
        const auto noContact = [](const QByteArray &) -> std::optional<QString> {
            return std::nullopt;
        };
        // A mesh text is taken only from a known member of a conversation this device has.
        const auto isMember = [&sl](const QString &conversationId, const QString &contactUserId) {
            const std::optional<ConversationEntity> conversation =
                sl.get<MessengerCacheService>().getConversationById(conversationId);
            return conversation && conversation->participantIds.contains(contactUserId);
        };
        return std::make_unique<MeshMessengerAdapter>(
            currentUserId, noUserKey, noContact, mesh, sl.get<mesh::MeshTransport>(),
            [&mesh](Json envelope, QByteArray recipient) {
                return sendOverMesh(mesh, std::move(envelope), std::move(recipient));
            },
            [](const Json &) {}, isMember);
    });

    // Remote data sources and repositories.
    lazy<AuthRemoteDataSource>(sl, [&sl] { // 35
        return std::make_unique<AuthRemoteDataSource>(sl.get<DioClient>());
    });
    lazy<ProfileRemoteDataSource>(sl, [&sl] { // 36
        return std::make_unique<ProfileRemoteDataSource>(sl.get<DioClient>());
    });
    lazy<KycRemoteDataSource>(sl, [&sl] { // 37
        return std::make_unique<KycRemoteDataSource>(sl.get<DioClient>());
    });
    lazy<VoiceEnrollmentRemote>(sl, [&sl] { // 38
        return std::make_unique<VoiceEnrollmentRemote>(sl.get<DioClient>());
    });
    lazy<TenantRemoteDataSource>(sl, [&sl] { // 39
        return std::make_unique<TenantRemoteDataSource>(sl.get<DioClient>());
    });
    lazy<SessionsRemoteDataSource>(sl, [&sl] { // 40
        return std::make_unique<SessionsRemoteDataSource>(sl.get<DioClient>());
    });
    lazy<OAuthRemoteDatasource>(sl, [&sl] { // 41
        return std::make_unique<OAuthRemoteDatasource>(sl.get<DioClient>());
    });
    lazy<IAuthRepository>(sl, [&sl] { // 42
        return std::make_unique<AuthRepositoryImpl>(sl.get<AuthRemoteDataSource>(),
                                                    sl.get<SecureStorageService>(),
                                                    sl.get<SignOutCleanup>());
    });
    lazy<IProfileRepository>(sl, [&sl] { // 43
        return std::make_unique<ProfileRepositoryImpl>(sl.get<ProfileRemoteDataSource>(),
                                                       sl.get<CacheService>());
    });
    lazy<IKycRepository>(sl, [&sl] { // 44
        return std::make_unique<KycRepositoryImpl>(sl.get<KycRemoteDataSource>(),
                                                   sl.get<CacheService>());
    });
    lazy<VoiceEnrollmentRepository>(sl, [&sl] { // 45
        return std::make_unique<VoiceEnrollmentRepositoryImpl>(sl.get<VoiceEnrollmentRemote>());
    });
    lazy<ITenantRepository>(sl, [&sl] { // 46
        return std::make_unique<TenantRepositoryImpl>(sl.get<TenantRemoteDataSource>(),
                                                      sl.get<CacheService>(),
                                                      sl.get<SecureStorageService>());
    });
    lazy<ISessionRepository>(sl, [&sl] { // 47
        return std::make_unique<SessionsRepositoryImpl>(sl.get<SessionsRemoteDataSource>());
    });
    lazy<OAuthRepository>(sl, [&sl] { // 48
        return std::make_unique<OAuthRepositoryImpl>(sl.get<OAuthRemoteDatasource>());
    });
    lazy<OAuthPendingRequest>(sl, [&sl, &clock] { // 49
        return std::make_unique<OAuthPendingRequest>(
            SecureStorageOAuthPending(sl.get<SecureStorageService>()), clock);
    });
    // The realtime connection renews its token through the HTTP stack's one renewal; the
    // source lives with the HTTP client, which outlives the data source.
    struct TokenSourceHolder : QObject
    {
        TokenSourceHolder(SecureStorageService &s, AuthInterceptor &a, QObject *parent)
            : QObject(parent), source(s, a)
        {
        }
        StoredSocketTokenSource source;
    };
    auto *socketTokens = new TokenSourceHolder(secure, *auth, &sl.get<DioClient>());
    lazy<MessengerRemoteDataSource>(sl, [&sl, &endpoints, &clock, socketTokens] { // 50
        return std::make_unique<MessengerRemoteDataSource>(
            sl.get<DioClient>(), endpoints, socketTokens->source, clock,
            MessengerRemoteDataSource::SocketFactory(), [&sl]() -> BillingSocketListener * {
                return sl.isRegistered<BillingSocketListener>() ? &sl.get<BillingSocketListener>()
                                                                : nullptr;
            });
    });
    lazy<PendingMeshSendQueue>(sl, [] { return std::make_unique<PendingMeshSendQueue>(); }); // 51
    lazy<IMessengerRepository>(sl, [&sl, currentUserId, &clock] {                            // 52
        MeshMessengerAdapter &adapter = sl.get<MeshMessengerAdapter>();
        adapter.start();
        const auto meshVisible = [&sl](const QString &contactUserId) {
            try {
                return sl.get<MeshStatusBloc>().visibilityByContactUserId().value(contactUserId,
                                                                                  false);
            } catch (const std::exception &) {
                return false;
            }
        };
        return std::make_unique<MessengerRepositoryImpl>(
            sl.get<MessengerRemoteDataSource>(), sl.get<MessengerCacheService>(), currentUserId,
            sl.get<HiveContactKeyStore>(), meshVisible, adapter, sl.get<PendingMeshSendQueue>(),
            clock);
    });
    lazy<HiveFavoritesMigrationService>(sl, [&sl, &boxes, &clock] { // 53
        return std::make_unique<HiveFavoritesMigrationService>(
            sl.get<IMessengerRepository>(), sl.get<SecureStorageService>(), boxes, clock);
    });
    lazy<PresenceRemoteDataSource>(sl, [&sl] { // 54
        return std::make_unique<PresenceRemoteDataSource>(sl.get<DioClient>().rawClient());
    });
    lazy<IPresenceRepository>(sl, [&sl] { // 55
        return std::make_unique<PresenceRepositoryImpl>(sl.get<PresenceRemoteDataSource>());
    });
    LifecycleSource &lifecycle = env.lifecycle;
    lazy<PresenceHeartbeatService>(sl, [&sl, &lifecycle, &clock] { // 56
        return std::make_unique<PresenceHeartbeatService>(sl.get<IPresenceRepository>(), lifecycle,
                                                          &clock);
    });
    lazy<ProfileSectionsRemoteDataSource>(sl, [&sl] { // 57
        return std::make_unique<ProfileSectionsRemoteDataSource>(sl.get<DioClient>());
    });
    lazy<IProfileSectionsRepository>(sl, [&sl] { // 58
        return std::make_unique<ProfileSectionsRepositoryImpl>(
            sl.get<ProfileSectionsRemoteDataSource>());
    });
    lazy<RoomChatApi>(sl,
                      [&sl] { return std::make_unique<RoomChatApi>(sl.get<DioClient>()); }); // 59
    lazy<GroupCallRemoteDatasource>(sl, [&sl] {                                              // 60
        return std::make_unique<GroupCallRemoteDatasource>(sl.get<DioClient>());
    });
    lazy<GroupCallRepository>(sl, [&sl] { // 61
        return std::make_unique<GroupCallRepositoryImpl>(sl.get<GroupCallRemoteDatasource>());
    });
    lazy<GroupCallBloc>(sl, [&sl] { // 62
        return std::make_unique<GroupCallBloc>(sl.get<GroupCallRepository>(),
                                               sl.get<MessengerRemoteDataSource>());
    });
    // Room calls: the media client (the loopback hub's until a media-server client exists),
    // the native audio channel (none on this platform) and the process-wide call lines.
    if (env.mediaDevices)
        sl.registerSingleton<MediaDevices>(std::make_unique<BorrowedMediaDevices>(*env.mediaDevices));
    else
        sl.registerSingleton<MediaDevices>(std::make_unique<QtMediaDevices>());
    sl.registerSingleton<RoomClient>(
        std::make_unique<LoopbackRoomClient>(&sl.get<MediaDevices>()));
    sl.registerSingleton<CallAudioChannel>(std::make_unique<DesktopCallAudioChannel>());
    sl.registerSingleton(std::make_unique<CallStateService>(CallStateService::Deps{
        &sl.get<RoomClient>(), &sl.get<DioClient>(), &endpoints, &sl.get<CallAudioChannel>(),
        &clock}));
    CallStateService::setInstance(&sl.get<CallStateService>());
    lazy<BillingRemoteDataSource>(sl, [&sl] { // 63
        return std::make_unique<BillingRemoteDataSource>(sl.get<DioClient>());
    });
    lazy<BillingRepository>(sl, [&sl] { // 64
        return std::make_unique<BillingRepositoryImpl>(sl.get<BillingRemoteDataSource>());
    });
    lazy<BillingEventBus>(sl, [] { return std::make_unique<BillingEventBus>(); }); // 65
    lazy<BillingSocketListener>(sl, [&sl] {                                        // 66
        return std::make_unique<BillingSocketListener>(sl.get<BillingEventBus>());
    });
    factory<VoiceBillingBridge>(sl, [&sl] { // 67
        return std::make_unique<VoiceBillingBridge>(sl.get<DioClient>(), sl.get<BillingEventBus>(),
                                                    10000);
    });

    // Outbox and local-first data.
    lazy<OutboxQueue>(sl, [&boxes, &clock] { // 68
        return std::make_unique<OutboxQueue>(boxes, clock);
    });
    lazy<OutboxReplayService>(sl, [&sl, &clock] { // 69
        return std::make_unique<OutboxReplayService>(sl.get<OutboxQueue>(), clock);
    });
    ConnectivitySource &connectivity = env.connectivity;
    lazy<ConnectivityWatcher>(sl, [&sl, &connectivity] { // 70
        return std::make_unique<ConnectivityWatcher>(sl.get<OutboxReplayService>(), connectivity);
    });
    lazy<NotesLocalDataSource>(sl, [&boxes, &clock] { // 71
        return std::make_unique<NotesLocalDataSource>(boxes, clock);
    });
    lazy<NotesRemoteDataSource>(sl, [&sl] { // 72
        return std::make_unique<NotesRemoteDataSource>(sl.get<DioClient>());
    });
    lazy<INotesRepository>(sl, [&sl, &clock] { // 73
        return std::make_unique<NotesRepositoryImpl>(sl.get<NotesLocalDataSource>(),
                                                     sl.get<NotesRemoteDataSource>(),
                                                     sl.get<OutboxQueue>(), newUuid, clock);
    });
    lazy<NotesOutboxReplayHandler>(sl, [&sl] { // 74
        return std::make_unique<NotesOutboxReplayHandler>(
            sl.get<NotesRemoteDataSource>(), sl.get<NotesLocalDataSource>(), sl.get<OutboxQueue>());
    });
    lazy<CalendarLocalDataSource>(sl, [&boxes] { // 75
        return std::make_unique<CalendarLocalDataSource>(boxes);
    });
    if (!sl.isRegistered<CalendarRemoteDataSource>()) { // 76
        lazy<CalendarRemoteDataSource>(
            sl, [&sl] { return std::make_unique<CalendarRemoteDataSource>(sl.get<DioClient>()); });
    }
    lazy<ICalendarRepository>(sl, [&sl, &clock] { // 77
        return std::make_unique<CalendarRepositoryImpl>(sl.get<CalendarLocalDataSource>(),
                                                        sl.get<CalendarRemoteDataSource>(),
                                                        sl.get<OutboxQueue>(), newUuid, clock);
    });
    lazy<CalendarOutboxReplayHandler>(sl, [&sl] { // 78
        return std::make_unique<CalendarOutboxReplayHandler>(
            sl.get<CalendarRemoteDataSource>(), sl.get<CalendarLocalDataSource>(),
            sl.get<OutboxQueue>());
    });
    if (!sl.isRegistered<TaskRemoteDataSource>()) { // 79
        lazy<TaskRemoteDataSource>(
            sl, [&sl] { return std::make_unique<TaskRemoteDataSource>(sl.get<DioClient>()); });
    }
    lazy<ContactsLocalDataSource>(sl, [&boxes] { // 80
        return std::make_unique<ContactsLocalDataSource>(boxes);
    });
    lazy<IContactsRepository>(sl, [&sl, &clock] { // 81
        return std::make_unique<ContactsRepositoryImpl>(
            sl.get<ContactsLocalDataSource>(), sl.get<MessengerRemoteDataSource>(),
            sl.get<OutboxQueue>(), sl.get<OutboxReplayService>(), newUuid, clock);
    });
    lazy<ContactsOutboxReplayHandler>(sl, [&sl] { // 82
        return std::make_unique<ContactsOutboxReplayHandler>(sl.get<MessengerRemoteDataSource>(),
                                                             sl.get<ContactsLocalDataSource>());
    });

    // Other services and the state holders.
    lazy<UpdateCheckService>(sl, [&sl] { // 83
        return std::make_unique<UpdateCheckService>(sl.get<DioClient>());
    });
    lazy<VideoEffectsService>(sl, [] { return std::make_unique<VideoEffectsService>(); }); // 84
    lazy<AssistantChatApi>(sl, [&sl] {                                                     // 85
        return std::make_unique<AssistantChatApi>(sl.get<DioClient>());
    });
    // The mesh as the registry has it; nullptr for what is not registered.
    const MeshParts meshParts{
        [&sl]() -> MeshMessagingService * {
            return sl.isRegistered<MeshMessagingService>() ? &sl.get<MeshMessagingService>()
                                                           : nullptr;
        },
        [&sl]() -> MeshStatusBloc * {
            return sl.isRegistered<MeshStatusBloc>() ? &sl.get<MeshStatusBloc>() : nullptr;
        },
        [&sl](QString userId) { return reRegisterKeySync(sl, std::move(userId)); },
        lookupOf<DeviceKeySyncService>(sl), lookupOf<MeshVoiceService>(sl),
        lookupOf<MeshVoiceUiCoordinator>(sl), lookupOf<MeshPeerEligibilityWatcher>(sl)};
    factory<AuthBloc>(sl, [&sl, meshParts] { // 86
        AuthBlocHooks hooks;
        hooks.disconnectMessenger = [&sl] {
            // Nothing to disconnect when the messenger was never made.
            if (sl.isBuilt<MessengerBloc>())
                sl.get<MessengerBloc>().add(DisconnectMessenger{});
            if (sl.isBuilt<MessengerRemoteDataSource>())
                sl.get<MessengerRemoteDataSource>().disconnect();
        };
        hooks.startMesh = [&sl, meshParts] {
            return runMeshBootstrapIfAuthenticated(sl.get<SecureStorageService>(), meshParts);
        };
        hooks.tearDownMesh = [meshParts] { tearDownMesh(meshParts); };
        hooks.unlockSession = [] { SessionLock::instance().unlock(); };
        return std::make_unique<AuthBloc>(sl.get<IAuthRepository>(), std::move(hooks));
    });
    factory<ProfileBloc>(sl, [&sl] {                                                  // 87
        return std::make_unique<ProfileBloc>(sl.get<IProfileRepository>());
    });
    factory<KycBloc>(sl,
                     [&sl] { return std::make_unique<KycBloc>(sl.get<IKycRepository>()); }); // 88
    factory<VoiceEnrollmentBloc>(sl, [&sl] {                                                 // 89
        return std::make_unique<VoiceEnrollmentBloc>(sl.get<VoiceEnrollmentRepository>());
    });
    factory<TenantBloc>(sl, [&sl] { // 90
        return std::make_unique<TenantBloc>(sl.get<ITenantRepository>());
    });
    factory<SessionsBloc>(sl, [&sl] { // 91
        return std::make_unique<SessionsBloc>(sl.get<ISessionRepository>());
    });
    factory<OAuthAuthorizeBloc>(sl, [&sl] { // 92
        return std::make_unique<OAuthAuthorizeBloc>(sl.get<OAuthRepository>());
    });
    DesktopNotificationsService *desktopNotifications = env.notifications;
    lazy<MessengerBloc>(sl, [&sl, &lifecycle, &clock, desktopNotifications] { // 93
        MessengerRemoteDataSource &source = sl.get<MessengerRemoteDataSource>();
        MessengerBloc::Deps deps{sl.get<IMessengerRepository>(),
                                 sl.get<MessengerCacheService>(),
                                 sl.get<PendingMessageService>(),
                                 sl.get<PendingMeshSendQueue>(),
                                 [&sl]() -> SyncCursorStorage & {
                                     return sl.get<SyncCursorStorage>();
                                 },
                                 [&source] { source.disconnect(); }};
        deps.dio = &sl.get<DioClient>();
        deps.secureStorage = &sl.get<SecureStorageService>();
        deps.readState = std::make_unique<DataSourceReadStateSource>(source);
        deps.desktopNotifications = desktopNotifications;
        static WindowManagerFocus windowFocus;
        deps.windowFocus = &windowFocus;
        deps.lifecycle = &lifecycle;
        deps.clock = &clock;
        // Key sync once a bootstrap registered it; on this platform it cannot be built, so
        // the reconnection logs each fetch as failing.
        deps.deviceKeySync = [&sl]() -> MessengerBloc::ContactKeyFetch {
            if (!sl.isRegistered<DeviceKeySyncService>())
                return {};
            return [&sl](QString id) { return fetchContactKeysVia(sl, std::move(id)); };
        };
        return std::make_unique<MessengerBloc>(std::move(deps));
    });
    lazy<MailRemoteDataSource>(sl, [&sl] { // 94
        return std::make_unique<MailRemoteDataSource>(sl.get<DioClient>());
    });
    lazy<IMailRepository>(sl, [&sl] { // 95
        return std::make_unique<MailRepositoryImpl>(sl.get<MailRemoteDataSource>());
    });
    factory<MailBloc>(
        sl, [&sl] { return std::make_unique<MailBloc>(sl.get<IMailRepository>()); }); // 96
    factory<BalanceBloc>(sl, [&sl] {                                                  // 97
        return std::make_unique<BalanceBloc>(sl.get<BillingEventBus>(),
                                             sl.get<BillingRepository>());
    });
    factory<PackagesBloc>(sl, [&sl] { // 98
        return std::make_unique<PackagesBloc>(sl.get<BillingRepository>());
    });
    factory<TogglesBloc>(sl, [&sl] { // 99
        return std::make_unique<TogglesBloc>(sl.get<BillingRepository>());
    });
    factory<TransactionsBloc>(sl, [&sl] { // 100
        return std::make_unique<TransactionsBloc>(sl.get<BillingRepository>());
    });
    lazy<BalanceBloc>( // 101
        sl,
        [&sl] {
            auto bloc = std::make_unique<BalanceBloc>(sl.get<BillingEventBus>(),
                                                      sl.get<BillingRepository>());
            bloc->add(LoadBalance{});
            return bloc;
        },
        kGlobalBalance);
    // The voice features' microphone and player: the start-up's (a test's fakes) or the
    // machine's own.
    if (env.audioDevices)
        sl.registerSingleton<VoiceAudioDevices>(
            std::make_unique<BorrowedVoiceAudioDevices>(*env.audioDevices)); // 107
    else
        sl.registerSingleton<VoiceAudioDevices>(std::make_unique<QtVoiceAudioDevices>());
    registerSignOutCleanup(sl, boxes, auth); // 102
    // A new connection to the realtime voice proxy for each voice session.
    factory<RealtimeVoiceConnection>(sl, [] { // 108
        return std::make_unique<RealtimeVoiceClient>();
    });

    // Boot of the outbox.
    sl.get<OutboxQueue>().onBoot();
    OutboxReplayService &replay = sl.get<OutboxReplayService>();
    replay.registerHandler(sl.get<NotesOutboxReplayHandler>());
    replay.registerHandler(sl.get<CalendarOutboxReplayHandler>());
    replay.registerHandler(sl.get<ContactsOutboxReplayHandler>());
    sl.get<ConnectivityWatcher>().start();
    runDetached(replay.drain(), QStringLiteral("[Outbox] first drain"));
}

} // namespace orvel
