#include "features/call_history/call_history_module.h"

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
#include "features/call_history/call_history_module.h"
#include "features/call_history/call_history_screens.h"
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

// The calls section: the cached history, the mesh calls with their peers resolved through
// the contact keys and the direct conversations, and the group-call banner.

// A coroutine of its own, so nothing it reads lives in the function object that started it.
QCoro::Task<QString> directConversationId(QPointer<MessengerRemoteDataSource> realtime,
                                          QString userId)
{
    if (!realtime)
        throw std::runtime_error("signed out");
    const ConversationEntity conversation = co_await realtime->createConversation(userId);
    co_return conversation.id;
}

MeshPeerLookup meshPeerLookup(ServiceRegistry &registry)
{
    MeshPeerLookup lookup;
    if (HiveContactKeyStore *keys = registered<HiveContactKeyStore>(registry)) {
        lookup.userOfDevice = [keys](const QString &base64) -> std::optional<QString> {
            try {
                const QByteArray bytes = QByteArray::fromBase64(base64.toLatin1());
                const auto userKey = keys->lookupUserByDevice(mesh::PeerId(bytes));
                if (!userKey)
                    return std::nullopt;
                for (const auto &[userId, key] : keys->allUserIdMappings())
                    if (key.toHex() == userKey->toHex())
                        return userId;
            } catch (const std::exception &) {
            }
            return std::nullopt;
        };
    }
    if (MessengerBloc *messenger = registered<MessengerBloc>(registry)) {
        QPointer<MessengerBloc> guard(messenger);
        lookup.directWith = [guard](const QString &userId) -> std::optional<MeshPeerLookup::Direct> {
            if (!guard)
                return std::nullopt;
            for (const ConversationEntity &c : guard->state().conversations) {
                if (c.type == u"DIRECT" && c.otherUserId == userId)
                    return MeshPeerLookup::Direct{c.id, c.otherUserName.value_or(QString()),
                                                  c.otherUserAvatar};
            }
            return std::nullopt;
        };
    }
    return lookup;
}

// The calls section's pages: each pushed over the history with its view-model.
QCoro::Task<Json> meetingGet(QPointer<DioClient> dio, QString path)
{
    if (!dio)
        throw std::runtime_error("no service client");
    co_return co_await dio->get(path);
}

QCoro::Task<Json> meetingPost(QPointer<DioClient> dio, QString path)
{
    if (!dio)
        throw std::runtime_error("no service client");
    co_return co_await dio->post(path);
}

QCoro::Task<QString> meetingDownload(Clock *clock, QString url)
{
    co_return co_await downloadToTemp(std::move(url), privateTempDir(), clock->nowMs());
}

void pushCallSectionPage(const std::shared_ptr<ViewModelSources> &src, const QString &screen,
                         ViewModelFactory viewModel)
{
    QPointer<Router> router(&src->router());
    auto run = [](QCoro::Task<QVariant> pushed) -> QCoro::Task<> { co_await std::move(pushed); };
    runDetached(run(router->pushPage(PageSpec{screen, {}, {}, std::move(viewModel)},
                                     src->component(screen),
                                     Router::PageTarget::NearestNavigator)),
                QStringLiteral("[calls] page"));
}

void shareRecordingFile(const QString &path, const QString &text)
{
    runDetached(shareFiles(nullptr, {ShareFile{path, std::nullopt}}, text),
                QStringLiteral("[calls] share file"));
}

void openMeetingSummary(const std::shared_ptr<ViewModelSources> &src, const QString &meetingId)
{
    pushCallSectionPage(src, QStringLiteral("MeetingSummaryDetailScreen"),
                        [src, meetingId](RoutePage &) -> std::unique_ptr<QObject> {
                            MeetingSummaryDetailViewModel::Deps d;
                            d.meetingId = meetingId;
                            QPointer<DioClient> dio(registered<DioClient>(src->registry));
                            d.get = [dio](QString path) { return meetingGet(dio, std::move(path)); };
                            d.primaryHost = EndpointConfig::builtIn().primaryHost;
                            return std::make_unique<MeetingSummaryDetailViewModel>(std::move(d));
                        });
}

void openCallDetail(const std::shared_ptr<ViewModelSources> &src, const QString &entryId)
{
    pushCallSectionPage(src, QStringLiteral("CallDetailScreen"),
                        [src, entryId](RoutePage &) -> std::unique_ptr<QObject> {
                            QPointer<DioClient> dio(registered<DioClient>(src->registry));
                            CallDetailViewModel::Deps d;
                            d.entryId = entryId;
                            d.get = [dio](QString path) { return meetingGet(dio, std::move(path)); };
                            d.post = [dio](QString path) { return meetingPost(dio, std::move(path)); };
                            d.clock = &src->clock;
                            d.player = makeMediaAudioMessagePlayer();
                            d.currentUserId = [src]() -> std::optional<QString> {
                                SecureStorageService *storage = src->secureStorage();
                                return storage ? storage->getUserId() : std::nullopt;
                            };
                            d.push = pushOn(src->router());
                            d.openSummary = [src](const QString &id) { openMeetingSummary(src, id); };
                            Clock *clock = &src->clock;
                            d.download = [clock](QString url) { return meetingDownload(clock, std::move(url)); };
                            d.shareFile = shareRecordingFile;
                            return std::make_unique<CallDetailViewModel>(std::move(d));
                        });
}

void openMeetingRecordings(const std::shared_ptr<ViewModelSources> &src)
{
    pushCallSectionPage(src, QStringLiteral("MeetingRecordingsScreen"),
                        [src](RoutePage &) -> std::unique_ptr<QObject> {
                            QPointer<DioClient> dio(registered<DioClient>(src->registry));
                            MeetingRecordingsViewModel::Deps d;
                            d.get = [dio](QString path) { return meetingGet(dio, std::move(path)); };
                            d.post = [dio](QString path) { return meetingPost(dio, std::move(path)); };
                            d.clock = &src->clock;
                            d.player = makeMediaAudioMessagePlayer();
                            d.openSummary = [src](const QString &id) { openMeetingSummary(src, id); };
                            Clock *clock = &src->clock;
                            d.download = [clock](QString url) { return meetingDownload(clock, std::move(url)); };
                            d.shareFile = shareRecordingFile;
                            return std::make_unique<MeetingRecordingsViewModel>(std::move(d));
                        });
}

void openMeetingSummaries(const std::shared_ptr<ViewModelSources> &src)
{
    pushCallSectionPage(src, QStringLiteral("MeetingSummariesScreen"),
                        [src](RoutePage &) -> std::unique_ptr<QObject> {
                            QPointer<DioClient> dio(registered<DioClient>(src->registry));
                            MeetingSummariesViewModel::Deps d;
                            d.get = [dio](QString path) { return meetingGet(dio, std::move(path)); };
                            d.clock = &src->clock;
                            d.openSummary = [src](const QString &id) { openMeetingSummary(src, id); };
                            return std::make_unique<MeetingSummariesViewModel>(std::move(d));
                        });
}

void addCallHistoryFactories(QHash<QString, ViewModelFactory> &factories,
                             const std::shared_ptr<ViewModelSources> &src)
{
    factories.insert(QStringLiteral("CallHistoryScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         ServiceRegistry &registry = src->registry;
                         DioClient *dio = registered<DioClient>(registry);
                         if (!dio)
                             return nullptr;
                         CallHistoryViewModel::Deps deps;
                         deps.cache = registered<CallHistoryCacheService>(registry);
                         deps.dio = dio;
                         deps.mesh = registered<MeshCallHistoryRepository>(registry);
                         deps.peers = meshPeerLookup(registry);
                         deps.clock = &src->clock;
                         deps.banner = ActiveGroupCallBannerModel::Deps{
                             registered<GroupCallRepository>(registry), &src->clock,
                             &src->lifecycle, goOn(src->router())};
                         deps.push = pushOn(src->router());
                         deps.copyText = [](const QString &text) {
                             QGuiApplication::clipboard()->setText(text);
                         };
                         deps.lineCount = [] { return CallStateService::instance().lineCount(); };
                         deps.canAddLine = [] { return CallStateService::instance().canAddLine(); };
                         if (auto *realtime = registered<MessengerRemoteDataSource>(registry)) {
                             QPointer<MessengerRemoteDataSource> guard(realtime);
                             deps.directConversation = [guard](QString userId) {
                                 return directConversationId(guard, std::move(userId));
                             };
                             deps.sendInvite = [guard](const QString &conversationId,
                                                       const QString &roomName) {
                                 if (guard)
                                     guard->sendCallInvite(conversationId, roomName);
                             };
                         }
                         deps.openDetail = [src](const QString &id) { openCallDetail(src, id); };
                         deps.openSummaries = [src] { openMeetingSummaries(src); };
                         deps.openRecordings = [src] { openMeetingRecordings(src); };
                         return std::make_unique<CallHistoryViewModel>(std::move(deps));
                     });
}

void addViewModels(ViewModelFactories &factories, const SharedViewModelSources &src)
{
    addCallHistoryFactories(factories, src);
}


QCoro::Task<> openCallHistoryCache(StartupContext &c)
{
    auto callHistory = std::make_unique<CallHistoryCacheService>(c.env.boxes);
    co_await callHistory->init();
    c.registry.registerSingleton(std::move(callHistory));
}

void addServices(StartupRows &rows)
{
    rows.push_back({.row = 18, .wait = openCallHistoryCache});
}

} // namespace

const FeatureModule &callHistoryModule()
{
    static const FeatureModule module{
        .name = QStringLiteral("call_history"),
        .screens = {&callHistoryScreens()},
        .viewModels = addViewModels,
        .services = addServices,
    };
    return module;
}

} // namespace orvel
