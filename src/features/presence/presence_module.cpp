#include "features/presence/presence_module.h"

#include "core/api/auth_interceptor.h"
#include "core/audio/pcm_audio.h"
#include "core/media/call_audio_channel.h"
#include "core/media/desktop_call_audio_channel.h"
#include "core/media/loopback_room_client.h"
#include "core/media/media_devices.h"
#include "core/modules/app_scope.h"
#include "core/notifications/captured/notification_platform.h"
#include "core/notifications/captured/notification_store.h"
#include "core/platform/adapters/app_lifecycle.h"
#include "core/realtime_voice/realtime_voice_client.h"
#include "core/router/session_lock.h"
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
#include "core/utils/run_detached.h"
#include "features/agent_shell/agent_client.h"
#include "features/assistant/assistant_services.h"
#include "features/assistant/data/messenger_bloc_state_access.h"
#include "features/assistant/tools/call_room_chat_access.h"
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
#include "features/group_calls/data/group_call_repository_impl.h"
#include "features/group_calls/presentation/group_call_bloc.h"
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
#include "features/presence/presence_module.h"
#include "features/presence/presence_service.h"
#include "features/profile/profile_repository.h"
#include "features/profile_sections/profile_sections_repository.h"
#include "features/sessions/sessions_repository.h"
#include "features/shared/module_wiring.h"
#include "features/tenant/data/tenant_remote_data_source.h"
#include "features/tenant/data/tenant_repository_impl.h"
#include "features/tenant/presentation/tenant_bloc.h"
#include "features/voice/call_services.h"
#include "features/voice_enrollment/voice_enrollment.h"

namespace orvel {

namespace {

void addServices(StartupRows &rows)
{
    rows.push_back({.row = 54, .run = [](StartupContext &c) {
        ServiceRegistry &sl = c.registry;
        lazy<PresenceRemoteDataSource>(sl, [&sl] {
            return std::make_unique<PresenceRemoteDataSource>(sl.get<DioClient>().rawClient());
        });
        lazy<IPresenceRepository>(sl, [&sl] {
            return std::make_unique<PresenceRepositoryImpl>(sl.get<PresenceRemoteDataSource>());
        });
        LifecycleSource &lifecycle = c.env.lifecycle;
        Clock &clock = c.env.clock;
        lazy<PresenceHeartbeatService>(sl, [&sl, &lifecycle, &clock] {
            return std::make_unique<PresenceHeartbeatService>(sl.get<IPresenceRepository>(),
                                                              lifecycle, &clock);
        });
    }});
}

} // namespace

const FeatureModule &presenceModule()
{
    static const FeatureModule module{
        .name = QStringLiteral("presence"),
        .screens = {},
        .services = addServices,
    };
    return module;
}

} // namespace orvel
