#include "features/group_settings/group_settings_module.h"

#include "core/api/api_exception.h"
#include "core/api/dio_client.h"
#include "core/api/endpoint_service.h"
#include "core/api/error_texts.h"
#include "core/api/http_client.h"
#include "core/audio/pcm_audio.h"
#include "core/config/service_hosts.h"
#include "core/media/call_audio_channel.h"
#include "core/media/media_room.h"
#include "core/modules/app_scope.h"
#include "core/modules/service_registry.h"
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
#include "core/services/secure_storage_service.h"
#include "core/services/wake_word_service.h"
#include "core/services/wallpaper_service.h"
#include "core/storage/cache_service.h"
#include "core/storage/outbox_replay.h"
#include "core/url_scheme/share_service.h"
#include "core/url_scheme/url_opener.h"
#include "core/utils/private_temp_dir.h"
#include "core/utils/run_detached.h"
#include "features/agent_shell/presentation/agent_shell_view_model.h"
#include "features/assistant/data/assistant_chat_api.h"
#include "features/assistant/data/assistant_draft_storage.h"
#include "features/assistant/data/assistant_instructions_repository.h"
#include "features/assistant/data/assistant_prompt_source.h"
#include "features/assistant/presentation/chat/assistant_file_opener.h"
#include "features/assistant/presentation/screen/assistant_screen_view_model.h"
#include "features/assistant/tools/assistant_system_prompt.h"
#include "features/assistant/tools/assistant_tools_executor.h"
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
#include "features/contacts/presentation/contacts_view_model.h"
#include "features/contacts/repository/contacts_repository.h"
#include "features/group_calls/domain/group_call_repository.h"
#include "features/group_settings/group_settings_module.h"
#include "features/group_settings/group_settings_screens.h"
#include "features/group_settings/presentation/channel_settings_view_model.h"
#include "features/group_settings/presentation/chat_invite_view_model.h"
#include "features/group_settings/presentation/group_settings_view_model.h"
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
#include "features/mesh/mesh_services.h"
#include "features/mesh/mesh_status.h"
#include "features/mesh/peer_id.h"
#include "features/messenger/data/messenger_remote_data_source.h"
#include "features/messenger/data/messenger_small_stores.h"
#include "features/messenger/domain/messenger_repository.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"
#include "features/messenger/presentation/chat_room/chat_room_controller.h"
#include "features/messenger/presentation/chat_room/chat_room_wiring.h"
#include "features/messenger/presentation/chat_room/pinned_messages_controller.h"
#include "features/messenger/presentation/conversations/channel_directory_view_model.h"
#include "features/messenger/presentation/conversations/conversations_view_model.h"
#include "features/messenger/presentation/conversations/discovery_view_models.h"
#include "features/messenger/presentation/conversations/share_target_view_model.h"
#include "features/messenger/presentation/conversations/topics_list_view_model.h"
#include "features/messenger/services/messenger_stores.h"
#include "features/notes/presentation/notes_view_model.h"
#include "features/notes/presentation/notes_voice_session.h"
#include "features/notes/repository/notes_repository.h"
#include "features/oauth/oauth_repository.h"
#include "features/onboarding/onboarding_view_model.h"
#include "features/profile/presentation/qr/qr_codes.h"
#include "features/profile/presentation/screens/ai_twin_view_model.h"
#include "features/profile/presentation/screens/edit_profile_view_model.h"
#include "features/profile/presentation/screens/profile_view_model.h"
#include "features/profile/profile_repository.h"
#include "features/profile_sections/presentation/edit_section_screen_state.h"
#include "features/profile_sections/presentation/profile_sections_bloc.h"
#include "features/profile_sections/presentation/profile_sections_view_model.h"
#include "features/profile_sections/profile_sections_repository.h"
#include "features/sessions/sessions_view_model.h"
#include "features/settings/settings_environment.h"
#include "features/settings/settings_view_model.h"
#include "features/settings/trusted_devices_view_model.h"
#include "features/settings/wallpaper_picker_model.h"
#include "features/shared/module_wiring.h"
#include "features/shared_media/domain/audio_message_player.h"
#include "features/shared_media/presentation/shared_media_view_model.h"
#include "features/shared_media/shared_media_module.h"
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

// The channel settings page (with its share section) and the invitation preview. The data
// source is looked up again for every request, so a page outliving the session asks nothing.
MessengerRemoteDataSource &messengerRemoteOf(const std::shared_ptr<ViewModelSources> &src)
{
    if (MessengerRemoteDataSource *remote = registered<MessengerRemoteDataSource>(src->registry))
        return *remote;
    throw ApiException(std::nullopt, QStringLiteral("error.general"));
}

void addChannelFactories(QHash<QString, ViewModelFactory> &factories,
                         const std::shared_ptr<ViewModelSources> &src)
{
    factories.insert(QStringLiteral("ChatInviteScreen"), [src](RoutePage &page) -> std::unique_ptr<QObject> {
        ChatInviteViewModel::Deps d;
        d.code = page.arguments().value(QStringLiteral("code")).toString();
        d.preview = [src](QString code) { return messengerRemoteOf(src).previewInvite(std::move(code)); };
        d.join = [src](QString code) { return messengerRemoteOf(src).joinByInvite(std::move(code)); };
        d.go = goOn(src->router());
        return std::make_unique<ChatInviteViewModel>(std::move(d));
    });
    factories.insert(QStringLiteral("ChannelSettingsScreen"), [src](RoutePage &page) -> std::unique_ptr<QObject> {
        MessengerRemoteDataSource *remote = registered<MessengerRemoteDataSource>(src->registry);
        if (!remote)
            return nullptr;
        QPointer<MessengerRemoteDataSource> guard(remote);
        const auto source = [guard]() -> MessengerRemoteDataSource & {
            if (!guard)
                throw ApiException(std::nullopt, QStringLiteral("error.general"));
            return *guard;
        };
        ChannelSettingsViewModel::Deps d;
        d.channelId = page.arguments().value(QStringLiteral("conversationId")).toString();
        d.details = [source](QString id) { return source().getChannelDetails(std::move(id)); };
        d.update = [source](QString id, QString name, QString description) {
            return source().updateChannel(std::move(id), std::move(name), std::move(description));
        };
        d.remove = [source](QString id) { return source().deleteChannel(std::move(id)); };
        QPointer<MessengerBloc> bloc(registered<MessengerBloc>(src->registry));
        d.reloadConversations = [bloc] {
            if (bloc)
                bloc->add(LoadConversations{});
        };
        QPointer<RoutePage> self(&page);
        d.close = [self] {
            if (self)
                self->close();
        };
        d.go = goOn(src->router());
        d.makeShare = [src](QString id, QString handle, QObject *parent) {
            ConversationShareViewModel::Deps s;
            s.conversationId = std::move(id);
            s.initialHandle = std::move(handle);
            s.list = [src](QString id) { return messengerRemoteOf(src).listInvites(std::move(id)); };
            s.create = [src](QString id) { return messengerRemoteOf(src).createInvite(std::move(id)); };
            s.revoke = [src](QString code) { return messengerRemoteOf(src).revokeInvite(std::move(code)); };
            s.setHandle = [src](QString id, QString handle) {
                return messengerRemoteOf(src).setPublicUsername(std::move(id), std::move(handle));
            };
            s.copy = [](const QString &text) { QGuiApplication::clipboard()->setText(text); };
            s.share = [](const QString &text) {
                runDetached(shareText(nullptr, text), QStringLiteral("[shareText]"));
            };
            return new ConversationShareViewModel(std::move(s), parent);
        };
        return std::make_unique<ChannelSettingsViewModel>(std::move(d));
    });
}

void addViewModels(ViewModelFactories &factories, const SharedViewModelSources &src)
{
    factories.insert(QStringLiteral("GroupSettingsScreen"), [src](RoutePage &page) -> std::unique_ptr<QObject> {
        ServiceRegistry &registry = src->registry;
        MessengerBloc *bloc = registered<MessengerBloc>(registry);
        DioClient *dio = registered<DioClient>(registry);
        if (!bloc || !dio)
            return nullptr;
        auto owner = std::make_unique<QObject>();
        GroupSettingsViewModel::Deps d;
        d.messenger = new MessengerBlocPort(*bloc, owner.get());
        d.conversationId = page.arguments().value(QStringLiteral("conversationId")).toString();
        d.upload = [dio](MultipartForm form) {
            const std::function<Json(const Json &)> answer = [](const Json &a) { return a; };
            return dio->uploadFile<Json>(std::move(form), answer);
        };
        d.push = pushOn(src->router());
        d.go = goOn(src->router());
        QPointer<Router> router(&src->router());
        d.openSharedMedia = [router, src](const QString &conversationId) {
            if (!router)
                return;
            const QString screen = QStringLiteral("SharedMediaScreen");
            auto run = [](QCoro::Task<QVariant> pushed) -> QCoro::Task<> { co_await std::move(pushed); };
            runDetached(run(router->pushPage(
                            PageSpec{screen, {{QStringLiteral("conversationId"), conversationId}}, {},
                                     sharedMediaViewModel(src)},
                            src->component(screen), Router::PageTarget::NearestNavigator)),
                        QStringLiteral("[GroupSettings] media"));
        };
        d.cameraAvailable = !QMediaDevices::videoInputs().isEmpty();
        auto model = std::make_unique<GroupSettingsViewModel>(std::move(d));
        for (QObject *child : owner->children())
            child->setParent(model.get());
        return model;
    });
    addChannelFactories(factories, src);
}

} // namespace

const FeatureModule &groupSettingsModule()
{
    static const FeatureModule module{
        .name = QStringLiteral("group_settings"),
        .screens = {&groupSettingsScreens()},
        .viewModels = addViewModels,
    };
    return module;
}

} // namespace orvel
