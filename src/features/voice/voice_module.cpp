#include "features/voice/voice_module.h"

#include "core/api/api_exception.h"
#include "core/api/auth_interceptor.h"
#include "core/api/dio_client.h"
#include "core/api/endpoint_service.h"
#include "core/api/error_texts.h"
#include "core/api/http_client.h"
#include "core/audio/pcm_audio.h"
#include "core/config/service_hosts.h"
#include "core/media/call_audio_channel.h"
#include "core/media/desktop_call_audio_channel.h"
#include "core/media/loopback_room_client.h"
#include "core/media/media_devices.h"
#include "core/media/media_room.h"
#include "core/modules/app_scope.h"
#include "core/modules/service_registry.h"
#include "core/notifications/captured/notification_platform.h"
#include "core/notifications/captured/notification_store.h"
#include "core/notifications/notification_service.h"
#include "core/platform/adapters/app_lifecycle.h"
#include "core/platform/adapters/call_kit.h"
#include "core/platform/adapters/desktop_av_permission.h"
#include "core/platform/biometric_auth/biometric_auth_platform.h"
#include "core/platform/platform_settings_opener.h"
#include "core/realtime_voice/realtime_voice_client.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/services/call_state_service.h"
#include "core/services/device_id_service.h"
#include "core/services/secure_storage_service.h"
#include "core/services/sign_out_cleanup.h"
#include "core/services/update_check_service.h"
#include "core/services/wake_word_service.h"
#include "core/services/wallpaper_service.h"
#include "core/storage/box_store.h"
#include "core/storage/cache_service.h"
#include "core/storage/connectivity_watcher.h"
#include "core/storage/outbox_queue.h"
#include "core/storage/outbox_replay.h"
#include "core/storage/secure_storage.h"
#include "core/url_scheme/share_service.h"
#include "core/url_scheme/url_opener.h"
#include "core/utils/private_temp_dir.h"
#include "core/utils/run_detached.h"
#include "features/agent_shell/agent_client.h"
#include "features/agent_shell/presentation/agent_shell_view_model.h"
#include "features/assistant/assistant_services.h"
#include "features/assistant/data/assistant_chat_api.h"
#include "features/assistant/data/assistant_draft_storage.h"
#include "features/assistant/data/assistant_instructions_repository.h"
#include "features/assistant/data/assistant_prompt_source.h"
#include "features/assistant/data/messenger_bloc_state_access.h"
#include "features/assistant/presentation/chat/assistant_file_opener.h"
#include "features/assistant/presentation/screen/assistant_screen_view_model.h"
#include "features/assistant/tools/assistant_system_prompt.h"
#include "features/assistant/tools/assistant_tools_executor.h"
#include "features/assistant/tools/call_room_chat_access.h"
#include "features/auth/auth_repository.h"
#include "features/auth/data/auth_remote_data_source.h"
#include "features/auth/data/token_subject.h"
#include "features/auth/presentation/reset/forgot_password_view_model.h"
#include "features/auth/presentation/screens/device_approval_models.h"
#include "features/auth/presentation/screens/login_screen_models.h"
#include "features/auth/presentation/screens/pin_screen_models.h"
#include "features/auth/presentation/screens/splash_screen_model.h"
#include "features/auth/presentation/screens/two_fa_screen_model.h"
#include "features/auth/presentation/verify/verify_email_view_model.h"
#include "features/billing/billing_services.h"
#include "features/billing/presentation/screens/ai_toggles_view_model.h"
#include "features/billing/presentation/screens/pricebook_view_model.h"
#include "features/billing/presentation/screens/transactions_view_model.h"
#include "features/billing/presentation/screens/wallet_view_model.h"
#include "features/calendar/data/calendar_local_data_source.h"
#include "features/calendar/data/calendar_outbox_replay_handler.h"
#include "features/calendar/data/calendar_remote_data_source.h"
#include "features/calendar/presentation/calendar_voice_session.h"
#include "features/calendar/presentation/event_editor_view_model.h"
#include "features/calendar/repository/calendar_repository.h"
#include "features/call_history/call_history_cache_service.h"
#include "features/call_history/domain/meeting_media.h"
#include "features/call_history/presentation/call_detail_view_model.h"
#include "features/call_history/presentation/call_history_view_model.h"
#include "features/call_history/presentation/meeting_recordings_view_model.h"
#include "features/call_history/presentation/meeting_summaries_view_model.h"
#include "features/contacts/data/contacts_local_data_source.h"
#include "features/contacts/data/contacts_outbox_replay_handler.h"
#include "features/contacts/presentation/contacts_view_model.h"
#include "features/contacts/repository/contacts_repository.h"
#include "features/group_calls/data/group_call_repository_impl.h"
#include "features/group_calls/domain/group_call_repository.h"
#include "features/group_calls/presentation/group_call_bloc.h"
#include "features/group_settings/presentation/channel_settings_view_model.h"
#include "features/group_settings/presentation/chat_invite_view_model.h"
#include "features/group_settings/presentation/group_settings_view_model.h"
#include "features/kyc/data/kyc_remote_data_source.h"
#include "features/kyc/data/kyc_repository_impl.h"
#include "features/kyc/presentation/kyc_bloc.h"
#include "features/kyc/presentation/kyc_view_model.h"
#include "features/mail/mail_repository.h"
#include "features/mail/presentation/mail_app_passwords_view_model.h"
#include "features/mail/presentation/mail_attachment_files.h"
#include "features/mail/presentation/mail_compose_view_model.h"
#include "features/mail/presentation/mail_detail_view_model.h"
#include "features/mail/presentation/mail_inbox_view_model.h"
#include "features/mail/presentation/mail_setup_view_model.h"
#include "features/mesh/contact_key_store.h"
#include "features/mesh/device_key_sync.h"
#include "features/mesh/mesh_bootstrap.h"
#include "features/mesh/mesh_services.h"
#include "features/mesh/mesh_static_key.h"
#include "features/mesh/mesh_status.h"
#include "features/mesh/mesh_transport.h"
#include "features/mesh/peer_id.h"
#include "features/messenger/data/messenger_remote_data_source.h"
#include "features/messenger/data/messenger_small_stores.h"
#include "features/messenger/data/socket_token_source.h"
#include "features/messenger/domain/messenger_repository.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"
#include "features/messenger/presentation/bloc/messenger_platform_adapters.h"
#include "features/messenger/presentation/chat_room/chat_room_controller.h"
#include "features/messenger/presentation/chat_room/chat_room_wiring.h"
#include "features/messenger/presentation/chat_room/pinned_messages_controller.h"
#include "features/messenger/presentation/conversations/channel_directory_view_model.h"
#include "features/messenger/presentation/conversations/conversations_view_model.h"
#include "features/messenger/presentation/conversations/discovery_view_models.h"
#include "features/messenger/presentation/conversations/share_target_view_model.h"
#include "features/messenger/presentation/conversations/topics_list_view_model.h"
#include "features/messenger/services/messenger_repository.h"
#include "features/messenger/services/messenger_stores.h"
#include "features/notes/data/notes_local_data_source.h"
#include "features/notes/data/notes_outbox_replay_handler.h"
#include "features/notes/data/notes_remote_data_source.h"
#include "features/notes/presentation/notes_view_model.h"
#include "features/notes/presentation/notes_voice_session.h"
#include "features/notes/repository/notes_repository.h"
#include "features/oauth/oauth_repository.h"
#include "features/onboarding/onboarding_view_model.h"
#include "features/presence/presence_service.h"
#include "features/profile/presentation/qr/qr_codes.h"
#include "features/profile/presentation/screens/ai_twin_view_model.h"
#include "features/profile/presentation/screens/edit_profile_view_model.h"
#include "features/profile/presentation/screens/profile_view_model.h"
#include "features/profile/profile_repository.h"
#include "features/profile_sections/presentation/edit_section_screen_state.h"
#include "features/profile_sections/presentation/profile_sections_bloc.h"
#include "features/profile_sections/presentation/profile_sections_view_model.h"
#include "features/profile_sections/profile_sections_repository.h"
#include "features/sessions/sessions_repository.h"
#include "features/sessions/sessions_view_model.h"
#include "features/settings/settings_environment.h"
#include "features/settings/settings_view_model.h"
#include "features/settings/trusted_devices_view_model.h"
#include "features/settings/wallpaper_picker_model.h"
#include "features/shared/module_wiring.h"
#include "features/shared_media/domain/audio_message_player.h"
#include "features/shared_media/presentation/shared_media_view_model.h"
#include "features/tenant/data/tenant_remote_data_source.h"
#include "features/tenant/data/tenant_repository_impl.h"
#include "features/tenant/presentation/tenant_bloc.h"
#include "features/tenant/presentation/tenant_view_models.h"
#include "features/user_profile/presentation/edit_alias_view_model.h"
#include "features/user_profile/presentation/user_profile_view_model.h"
#include "features/voice/call_services.h"
#include "features/voice/data/messenger_call_realtime.h"
#include "features/voice/presentation/call_tone_player.h"
#include "features/voice/presentation/screen_wake_lock.h"
#include "features/voice/presentation/voice_call_controller.h"
#include "features/voice/voice_module.h"
#include "features/voice/voice_screens.h"
#include "features/voice_enrollment/presentation/owner_voice_models.h"
#include "features/voice_enrollment/voice_enrollment.h"
#include "l10n/l10n_qml.h"
#include "l10n/locale_choice.h"
#include "l10n/localization.h"

#include <QCameraDevice>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QTimer>

namespace orvel {

namespace {

// --- The call screen ------------------------------------------------------------------------

// A public-room request without credentials, on the primary host.
QCoro::Task<Json> plainRequest(QString base, QByteArray method, QString path,
                               std::optional<Json> body)
{
    HttpClientOptions options;
    options.baseUrl = base;
    options.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    auto client = std::make_unique<HttpClient>(options);
    HttpRequest request;
    request.method = method;
    request.path = path;
    if (body)
        request.body = *body;
    const HttpResponse response = co_await client->send(std::move(request));
    co_return response.data;
}

// A text of the current language by key, with its one argument when it takes one.
QString callText(const QString &key, const QString &argument)
{
    L10n &texts = Localization::instance().qml();
    const QByteArray name = key.toLatin1();
    if (argument.isEmpty()) {
        const QVariant value = texts.property(name.constData());
        return value.isValid() ? value.toString() : key;
    }
    QString out;
    if (QMetaObject::invokeMethod(&texts, name.constData(), Q_RETURN_ARG(QString, out),
                                  Q_ARG(QString, argument)))
        return out;
    return key;
}

ViewModelFactory voiceCallFactory(const std::shared_ptr<ViewModelSources> &src)
{
    return [src](RoutePage &page) -> std::unique_ptr<QObject> {
        ServiceRegistry &registry = src->registry;
        CallStateService *calls = registered<CallStateService>(registry);
        RoomClient *rooms = registered<RoomClient>(registry);
        DioClient *dio = registered<DioClient>(registry);
        MessengerRemoteDataSource *messenger = registered<MessengerRemoteDataSource>(registry);
        EndpointService *endpoints = registered<EndpointService>(registry);
        if (!calls || !rooms || !dio || !messenger || !endpoints)
            return nullptr;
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
        d.owned = {realtime, tones, wakeLock};
        d.clock = &src->clock;
        QPointer<DioClient> client(dio);
        d.post = [client](QString path, Json body) {
            return postThrough(client, std::move(path), std::move(body));
        };
        d.get = [client](QString path) -> QCoro::Task<Json> {
            if (!client)
                throw std::runtime_error("no service client");
            co_return co_await client->get(path);
        };
        QPointer<EndpointService> endpointGuard(endpoints);
        const auto primary = [endpointGuard]() -> QString {
            // Guests are not signed in: the first candidate, never a mirror chosen later.
            if (endpointGuard && !endpointGuard->candidates().isEmpty())
                return endpointGuard->candidates().first();
            return EndpointConfig::builtIn().primaryHost;
        };
        d.plainGet = [primary](QString path) {
            return plainRequest(primary(), "GET", std::move(path), std::nullopt);
        };
        d.plainPost = [primary](QString path, Json body) {
            return plainRequest(primary(), "POST", std::move(path), std::move(body));
        };
        d.mediaBaseUrl = [endpointGuard] {
            return endpointGuard ? endpointGuard->mediaBaseUrl() : QString();
        };
        d.apiCandidates = [endpointGuard] {
            return endpointGuard ? endpointGuard->candidates() : QStringList();
        };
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
        d.writeSecure = [src](const QString &key, const QString &value) {
            if (SecureStorageService *storage = src->secureStorage())
                storage->write(key, value);
        };
        d.effects = registered<VideoEffectsService>(registry);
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
        d.describeError = [](const std::exception &e) -> QString {
            if (const auto *api = dynamic_cast<const ApiException *>(&e))
                return resolveErrorMessage(Localization::instance().current(), api->message());
            return QString::fromUtf8(e.what());
        };
        QPointer<Router> router(&src->router());
        d.navigation.canGoBack = [router] { return router && router->canPop(); };
        d.navigation.goBack = [router] {
            if (router)
                router->pop();
        };
        d.navigation.go = [router](const QString &location) {
            if (router)
                router->go(location);
        };
        d.navigation.replace = [router](const QString &location) {
            if (!router)
                return;
            if (!router->canPop()) {
                router->go(location);
                return;
            }
            router->pop();
            // After the closing page's frame, so the new screen starts on its own.
            QTimer::singleShot(16, router, [router, location] {
                if (router)
                    router->pushLocation(location);
            });
        };

        // The in-call assistant: its own proxy connection on the active base.
        d.makeVoiceConnection = [] { return std::make_unique<RealtimeVoiceClient>(); };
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
        auto controller = std::make_unique<VoiceCallController>(
            std::move(d), VoiceCallRoute::fromArguments(page.arguments()));
        VoiceCallController *raw = controller.get();
        QObject::connect(&NotificationService::callEvents(), &CallEventStream::event, raw,
                         [raw](const CallKitEvent &event) { raw->callKitEvent(event.name); });
        LifecycleSource *lifecycle = &src->lifecycle;
        QObject::connect(lifecycle, &LifecycleSource::stateChanged, raw, [raw, lifecycle] {
            if (lifecycle->state() == AppLifecycleState::Resumed)
                raw->resumed();
        });
        raw->start();
        return controller;
    };
}

void addViewModels(ViewModelFactories &factories, const SharedViewModelSources &src)
{
    factories.insert(QStringLiteral("VoiceCallScreen"), voiceCallFactory(src));
}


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

void addServices(StartupRows &rows)
{
    rows.push_back(lazyRow<RoomChatApi>(59, BuiltFrom<DioClient>{}));
    // Room calls: the media client (the loopback hub's until a media-server client exists),
    // the native audio channel (none on this platform) and the process-wide call lines.
    rows.push_back({.row = 62, .after = 1, .run = [](StartupContext &c) {
        ServiceRegistry &sl = c.registry;
        if (c.env.mediaDevices)
            sl.registerSingleton<MediaDevices>(
                std::make_unique<BorrowedMediaDevices>(*c.env.mediaDevices));
        else
            sl.registerSingleton<MediaDevices>(std::make_unique<QtMediaDevices>());
        sl.registerSingleton<RoomClient>(
            std::make_unique<LoopbackRoomClient>(&sl.get<MediaDevices>()));
        sl.registerSingleton<CallAudioChannel>(std::make_unique<DesktopCallAudioChannel>());
        sl.registerSingleton(std::make_unique<CallStateService>(CallStateService::Deps{
            &sl.get<RoomClient>(), &sl.get<DioClient>(), &sl.get<EndpointService>(),
            &sl.get<CallAudioChannel>(), &c.env.clock}));
        CallStateService::setInstance(&sl.get<CallStateService>());
    }});
    rows.push_back(lazyRow<VideoEffectsService>(84));
}

} // namespace

const FeatureModule &voiceModule()
{
    static const FeatureModule module{
        .name = QStringLiteral("voice"),
        .screens = {&voiceScreens()},
        .viewModels = addViewModels,
        .services = addServices,
    };
    return module;
}

} // namespace orvel
