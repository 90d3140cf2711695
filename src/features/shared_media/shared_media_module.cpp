#include "features/shared_media/shared_media_module.h"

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
#include "features/shared_media/shared_media_screens.h"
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

// A conversation's shared media (pushed by its settings page).
ViewModelFactory sharedMediaViewModel(const std::shared_ptr<ViewModelSources> &src)
{
    return [src](RoutePage &page) -> std::unique_ptr<QObject> {
        DioClient *dio = registered<DioClient>(src->registry);
        if (!dio)
            return nullptr;
        auto owner = std::make_unique<QObject>();
        // Documents come from file hosts through a downloader that carries no service
        // credentials, into the client's private folder.
        auto *documents = new AssistantFileOpener(UrlOpener::instance(), privateTempRoot(),
                                                  owner.get());
        SharedMediaViewModel::Deps d;
        d.conversationId = page.arguments().value(QStringLiteral("conversationId")).toString();
        d.get = [dio](QString path, QueryParams query) { return dio->get(path, query); };
        QPointer<AssistantFileOpener> opener(documents);
        d.openDocument = [opener](QString url, QString name) -> QCoro::Task<bool> {
            if (!opener)
                co_return false;
            co_return co_await opener->open(std::move(url), std::move(name));
        };
        auto model = std::make_unique<SharedMediaViewModel>(std::move(d));
        for (QObject *child : owner->children())
            child->setParent(model.get());
        return model;
    };
}

const FeatureModule &sharedMediaModule()
{
    static const FeatureModule module{
        .name = QStringLiteral("shared_media"),
        .screens = {&sharedMediaScreens()},
    };
    return module;
}

} // namespace orvel
