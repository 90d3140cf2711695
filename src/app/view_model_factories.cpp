/*
 * Builds the table from a screen's name to the function that makes its view-model.
 * viewModelFactories() moves the sources into one shared object; the factories keep it and look up
 * services, the router and the root scope when a page opens, not when the table is made. A factory
 * fills a set of dependencies with pointers and callables, then returns the model, or null when a
 * service it cannot do without is missing. Pages opened from other pages are pushed straight on
 * the router, with a page description that carries its own factory.
 */
#include "app/view_model_factories.h"

#include "app/dependencies.h"
#include "app/post_login.h"
#include "app/root_scope.h"
#include "app/screens.h"
#include "app/service_registry.h"
#include "core/api/api_exception.h"
#include "core/api/dio_client.h"
#include "core/api/endpoint_service.h"
#include "core/api/error_texts.h"
#include "core/api/http_client.h"
#include "core/audio/pcm_audio.h"
#include "core/config/service_hosts.h"
#include "core/media/call_audio_channel.h"
#include "core/media/media_room.h"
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
#include "features/shared_media/domain/audio_message_player.h"
#include "features/shared_media/presentation/shared_media_view_model.h"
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

// A service of the registry, or null before it is registered.
template <typename T> T *registered(ServiceRegistry &registry)
{
    // An exception from get() becomes null, so a service that could not be built looks the same to
    // the caller as one that was not registered. The object stays with the registry; callers take
    // the pointer and must not delete it.
    try {
        return &registry.get<T>();
    } catch (const std::exception &) {
        return nullptr;
    }
}

// The mesh keys of a chat's other user, through the key sync registered then.
QCoro::Task<> contactKeysFrom(ServiceRegistry &registry, QString userId)
{
    // The service is looked up inside the coroutine with get(), not registered(), so its absence
    // is kept in the task and rises where the caller awaits it.
    co_await registry.get<DeviceKeySyncService>().fetchContactKeys(userId);
}

// Navigation handed to view-models. A screen's model can outlive the router (shutdown,
// sign-out), so each call first checks that the router is still there.
std::function<void(const QString &)> pushOn(Router &router)
{
    return [guard = QPointer<Router>(&router)](const QString &location) {
        if (guard)
            guard->pushLocation(location);
    };
}

std::function<void(const QString &, const QVariant &)> pushWithExtraOn(Router &router)
{
    return [guard = QPointer<Router>(&router)](const QString &location, const QVariant &extra) {
        if (guard)
            guard->pushLocation(location, extra);
    };
}

std::function<void(const QString &)> goOn(Router &router)
{
    return [guard = QPointer<Router>(&router)](const QString &location) {
        if (guard)
            guard->go(location);
    };
}

// A coroutine of its own, so nothing it reads lives in the function object that started it.
QCoro::Task<> pushAndWaitThrough(QPointer<Router> router, QString location)
{
    // With the router gone the task finishes at once, so a caller that waits for the page to close
    // simply goes on.
    if (router)
        co_await router->push(std::move(location));
}

std::function<QCoro::Task<>(QString)> pushAndWaitOn(Router &router)
{
    // This lambda is not a coroutine itself. It copies the guard into the parameters of
    // pushAndWaitThrough(), which live in that coroutine's frame even if the function object is
    // destroyed while the page is open.
    return [guard = QPointer<Router>(&router)](QString location) {
        return pushAndWaitThrough(guard, std::move(location));
    };
}

std::function<void()> closerOf(RoutePage &page)
{
    // Closes without a result. Pages whose opener waits for an answer build a closer of their own
    // that passes a value, as pushEventEditor() does.
    return [guard = QPointer<RoutePage>(&page)] {
        if (guard)
            guard->close();
    };
}

// What the sign-in screens use of the client.
SignInServices signInServices(const std::shared_ptr<ViewModelSources> &src, AuthBloc &auth)
{
    SignInServices s;
    ServiceRegistry &registry = src->registry;
    s.auth = &auth;
    s.secure = registered<SecureStorageService>(registry);
    // A callable and not a pointer: the data source is looked up at each use, so its absence shows
    // as an exception at that moment and does not stop the page from being made. The storage above
    // is looked up once and may be null.
    s.remote = [&registry]() -> AuthRemoteDataSource & {
        return registry.get<AuthRemoteDataSource>();
    };
    s.clock = &src->clock;
    s.biometrics = &BiometricAuthPlatform::instance();
    s.lock = &SessionLock::instance();
    QPointer<Router> router(&src->router());
    // Without a router there is nowhere to go, so a task that is already finished is returned and
    // the awaiting caller continues. The inner lambda captures nothing, so its coroutine does not
    // depend on a closure that is destroyed at the end of the statement.
    s.postLogin = [&registry, router](QPointer<QObject> caller) -> QCoro::Task<> {
        if (!router)
            return []() -> QCoro::Task<> { co_return; }();
        return postLoginNavigate(*router, caller,
                                 postLoginDepsFrom(registry, SessionLock::instance()));
    };
    return s;
}

// A sign-in screen's model, attached to the client and to the navigation of its page.
template <typename Model> ViewModelFactory signInModel(const std::shared_ptr<ViewModelSources> &src)
{
    // One template serves the eight sign-in screens. It asks two things of a model: a default
    // constructor and an attach() that takes the services, the navigation and the page's
    // arguments. AuthBloc comes from the root scope, so without a scope the page gets no model.
    return [src](RoutePage &page) -> std::unique_ptr<QObject> {
        RootScope *scope = src->scope();
        if (!scope)
            return nullptr;
        auto model = std::make_unique<Model>();
        model->attach(signInServices(src, scope->authBloc()),
                      SignInScreenModel::navigationFor(page), page.arguments());
        return model;
    };
}

// What the settings pages reach of the root: stores, data sources, sign-in, navigation.
SettingsEnvironment settingsEnvironment(const std::shared_ptr<ViewModelSources> &src)
{
    // Built anew for each page that asks, the settings and the wallpaper picker. No service is
    // required here: the stores, the data sources and the state holder may be null, and the page
    // is made all the same.
    SettingsEnvironment env;
    env.storage = registered<SecureStorageService>(src->registry);
    env.auth = registered<AuthRemoteDataSource>(src->registry);
    env.profile = registered<ProfileRemoteDataSource>(src->registry);
    RootScope *scope = src->scope();
    env.authBloc = scope ? &scope->authBloc() : nullptr;
    env.lifecycle = &src->lifecycle;
    // A settings page can still call these after the root scope is gone. The language then reads
    // as an empty string and the two setters do nothing.
    QPointer<RootScope> guard(scope);
    env.shownLanguage = [guard] { return guard ? guard->languageCode() : QString(); };
    env.applyLocale = [guard](const QString &code) {
        if (guard)
            guard->setLocale(code);
    };
    env.applyThemeMode = [guard](const QString &mode) {
        if (guard)
            guard->setThemeModeText(mode);
    };
    env.go = goOn(src->router());
    env.push = pushOn(src->router());
    env.pushAndWait = pushAndWaitOn(src->router());
    // When voice enrolment is not registered, makeOwnerVoice stays an empty function. Calling an
    // empty std::function throws, so its user has to test it first.
    if (src->registry.isRegistered<VoiceEnrollmentBloc>()) {
        env.makeOwnerVoice = [src] {
            OwnerVoiceTileModel::Deps d;
            d.makeBloc = [src] { return src->registry.create<VoiceEnrollmentBloc>(); };
            VoiceAudioDevices *devices = registered<VoiceAudioDevices>(src->registry);
            // Gives null when no audio devices are registered. There is no fallback to the
            // machine's own devices here, unlike in fillScreenVoiceDeps().
            d.openCapture = [devices]() -> std::unique_ptr<PcmCapture> {
                return devices ? devices->openCapture() : nullptr;
            };
            d.clock = &src->clock;
            d.tempDir = privateTempDir();
            return std::make_unique<OwnerVoiceTileModel>(std::move(d));
        };
    }
    return env;
}

// The calendar screen and its editor, pushed as a page that closes with true after a change.
QCoro::Task<> answerCalendarInvite(ServiceRegistry &registry, QString id, InviteAnswer answer)
{
    // Accept and maybe have branches of their own and every other value declines. A value added to
    // InviteAnswer would therefore decline the invitation until it gets a branch here.
    auto &remote = registry.get<CalendarRemoteDataSource>();
    if (answer == InviteAnswer::accept)
        co_await remote.acceptInvite(id);
    else if (answer == InviteAnswer::maybe)
        co_await remote.maybeInvite(id);
    else
        co_await remote.declineInvite(id);
}

// Describes the editor page, pushes it and waits until it closes. The answer is the value given to
// close(); a page that goes away without one leaves an invalid QVariant, which toBool() turns into
// false, meaning no change.
QCoro::Task<bool> pushEventEditor(std::shared_ptr<ViewModelSources> src, std::optional<Json> map,
                                  QDateTime day)
{
    ServiceRegistry &registry = src->registry;
    PageSpec spec;
    spec.screen = QStringLiteral("EventEditScreen");
    // This runs when the router makes the page, after the description has been moved into
    // pushPage(). It therefore keeps copies of the event and the day and its own share of the
    // sources, and does not refer to the coroutine's variables.
    spec.viewModel = [src, map, day, &registry](RoutePage &page) -> std::unique_ptr<QObject> {
        EventEditorViewModel::Deps d;
        d.repository = registered<ICalendarRepository>(registry);
        d.clock = &src->clock;
        // The requests look their service up when they are made. A page left open after the
        // service has gone gets an exception from the request, not a stale pointer.
        d.createTask = [&registry](Json body) { return registry.get<TaskRemoteDataSource>().create(body); };
        d.loadConversations = [&registry] {
            return registry.get<DioClient>().get(QStringLiteral("/messenger/conversations"));
        };
        d.createPublicRoom = [&registry](Json body) {
            return registry.get<DioClient>().post(QStringLiteral("/voice/rooms/public"), body);
        };
        d.answerInvite = [&registry](QString id, InviteAnswer a) {
            return answerCalendarInvite(registry, id, a);
        };
        // The messenger is asked only if it is already built, so opening an editor does not start
        // it. If it is not built, or its state has no user yet, the id is taken from the access
        // token; without storage or a token the answer is empty.
        d.currentUserId = [&registry, src]() -> std::optional<QString> {
            if (registry.isBuilt<MessengerBloc>())
                if (auto id = registry.get<MessengerBloc>().state().currentUserId)
                    return id;
            // Before the messenger connects: the signed-in token's subject.
            SecureStorageService *storage = src->secureStorage();
            const auto token = storage ? storage->getAccessToken() : std::nullopt;
            return token ? userIdFromAccessToken(*token) : std::nullopt;
        };
        d.copyText = [](QString text) { QGuiApplication::clipboard()->setText(text); };
        d.pushLocation = pushOn(src->router());
        QPointer<RoutePage> self(&page);
        // The flag passed here becomes the result pushEventEditor() is waiting for, so the
        // calendar can tell a change from a plain close. The page may already be gone, hence the
        // guard.
        d.close = [self](bool result) {
            if (self)
                self->close(result);
        };
        d.primaryApiBase = EndpointConfig::builtIn().primaryHost;
        d.eventMap = map;
        d.initialDay = day;
        return std::make_unique<EventEditorViewModel>(std::move(d));
    };
    // Looked up before std::move(spec) below, since spec.screen must not be read once the
    // description has been moved away.
    const QUrl component = componentForScreen(spec.screen);
    QCoro::Task<QVariant> pushed = src->router().pushPage(std::move(spec), component);
    const QVariant result = co_await std::move(pushed);
    co_return result.toBool();
}

QCoro::Task<> completeCalendarTask(ServiceRegistry &registry, QString taskId,
                                   std::optional<QString> occurrence)
{
    // The strings are taken by value and moved on, so the request does not depend on variables of
    // the view-model that started it.
    co_await registry.get<TaskRemoteDataSource>().setStatus(std::move(taskId), std::move(occurrence));
}

// What the calendar's and the notes' voice assistants share: the signed-in token, the proxy
// on the primary API base, the machine's audio, the interface language, the answer folder, and
// GET and POST on the API client (failing once the client is gone).
void fillScreenVoiceDeps(RealtimeVoiceDeps &v, const std::shared_ptr<ViewModelSources> &src,
                         DioClient *dio)
{
    // Fills the shared base in place: the calendar's and the notes' dependencies are both passed
    // as RealtimeVoiceDeps. The callers add their own fields, such as patch or createNote, after
    // this call.
    ServiceRegistry &registry = src->registry;
    // Two things can be missing: the function that finds the storage may be empty, and it may
    // return null before the store is open. Both mean no token. The token is read on each call, so
    // one renewed during the session is picked up.
    v.accessToken = [src]() -> std::optional<QString> {
        SecureStorageService *storage = src->secureStorage ? src->secureStorage() : nullptr;
        return storage ? storage->getAccessToken() : std::nullopt;
    };
    // Takes the first candidate, not the endpoint in use now. With no service or an empty list
    // proxyBase is left as it was, which is why the list is tested before first(): calling that on
    // an empty list is undefined.
    if (EndpointService *endpoints = registered<EndpointService>(registry);
        endpoints && !endpoints->candidates().isEmpty())
        v.proxyBase = QUrl(EndpointConfig::normalize(endpoints->candidates().first()));
    v.makeConnection = [&registry] { return registry.create<RealtimeVoiceConnection>(); };
    // The assistants keep a plain pointer to this object, so it is static and outlives them; they
    // share the one instance. A registered device set takes precedence over it.
    static QtVoiceAudioDevices machineAudio;
    VoiceAudioDevices *audio = registered<VoiceAudioDevices>(registry);
    v.audioDevices = audio ? audio : &machineAudio;
    v.callAudio = registered<CallAudioChannel>(registry);
    v.clock = &src->clock;
    QPointer<RootScope> scope(src->scope());
    // The root scope can go before the assistant does; the language then falls back to "ru" so
    // that the caller still gets a usable code.
    v.languageCode = [scope] { return scope ? scope->languageCode() : QStringLiteral("ru"); };
    QPointer<DioClient> client(dio);
    // Despite its return type this is an ordinary function, with no co_await or co_return in it.
    // If the client is gone, the exception leaves the call itself, before there is a task to
    // await. The same holds for post below and for the calendar's patch.
    v.get = [client](QString path, QueryParams query) -> QCoro::Task<Json> {
        if (!client)
            throw std::runtime_error("no client");
        return client->get(path, query);
    };
    v.post = [client](QString path, Json body) -> QCoro::Task<Json> {
        if (!client)
            throw std::runtime_error("no client");
        return client->post(path, body);
    };
    v.tempDir = privateTempDir();
}

// The calendar's voice assistant over the realtime proxy, its tools on the API client and
// the calendar repository.
std::unique_ptr<CalendarVoiceAssistant> makeCalendarVoice(const std::shared_ptr<ViewModelSources> &src)
{
    // Null when the client or the repository is missing. The calendar screen passes the result on
    // as it is and opens without a voice assistant in that case.
    ServiceRegistry &registry = src->registry;
    DioClient *dio = registered<DioClient>(registry);
    ICalendarRepository *repository = registered<ICalendarRepository>(registry);
    if (!dio || !repository)
        return nullptr;
    CalendarVoiceDeps v;
    fillScreenVoiceDeps(v, src, dio);
    QPointer<DioClient> client(dio);
    v.patch = [client](QString path, Json body) -> QCoro::Task<Json> {
        if (!client)
            throw std::runtime_error("no client");
        return client->patch(path, body);
    };
    // Started without waiting, so the assistant can go on talking while the calendar reloads.
    // remove, below, hands its task back, so the assistant can wait for that one.
    v.refresh = [repository] { runDetached(repository->refresh(), QStringLiteral("[Calendar] refresh")); };
    v.remove = [repository](QString id) { return repository->remove(std::move(id)); };
    return std::make_unique<RealtimeCalendarVoiceAssistant>(std::move(v));
}

ViewModelFactory calendarScreenFactory(const std::shared_ptr<ViewModelSources> &src)
{
    return [src](RoutePage &page) -> std::unique_ptr<QObject> {
        ServiceRegistry &registry = src->registry;
        CalendarViewModel::Deps d;
        d.repository = registered<ICalendarRepository>(registry);
        // The repository is the one service without which the calendar does not open. The others
        // are looked up when the user acts, so their absence fails that action and not the page.
        if (!d.repository)
            return nullptr;
        d.clock = &src->clock;
        d.loadInvites = [&registry] { return registry.get<CalendarRemoteDataSource>().getMyInvites(); };
        d.answerInvite = [&registry](QString id, InviteAnswer a) {
            return answerCalendarInvite(registry, id, a);
        };
        // The editor's task is handed back to the calendar, which can wait for it and learn from
        // its bool whether the event was changed.
        d.openEditor = [src](std::optional<Json> map, QDateTime day) {
            return pushEventEditor(src, std::move(map), std::move(day));
        };
        d.pushLocation = pushOn(src->router());
        // While the messenger is not built there are no badge counts to bring up to date. Testing
        // isBuilt() first keeps a calendar action from building it just for that.
        d.refreshBadges = [&registry] {
            if (registry.isBuilt<MessengerBloc>())
                registry.get<MessengerBloc>().add(LoadBadgeCounts{});
        };
        d.deleteTask = [&registry](QString taskId) -> QCoro::Task<> {
            return registry.get<TaskRemoteDataSource>().remove(std::move(taskId));
        };
        // Goes through a named coroutine that takes the registry by reference. The registry
        // outlives the calendar page, while this lambda need not outlive the request.
        d.completeTask = [&registry](QString taskId, std::optional<QString> occurrence) {
            return completeCalendarTask(registry, std::move(taskId), std::move(occurrence));
        };
        // A location with eventId=42 in its query gives "42". Without that query the string is
        // empty, which means that no event was asked for.
        d.eventId = page.state().query(QStringLiteral("eventId")).value_or(QString());
        d.voice = makeCalendarVoice(src);
        return std::make_unique<CalendarViewModel>(std::move(d));
    };
}

// Calling an organisation member through the messenger's state holder.
class MessengerConversationStarter final : public ConversationStarter
{
public:
    // The messenger's stateChanged is passed on as changed(), so the user of this class re-reads
    // the id, the loading flag and the error after each change. Nothing is copied here: the
    // getters read the messenger's current state.
    explicit MessengerConversationStarter(MessengerBloc &bloc) : m_bloc(&bloc)
    {
        connect(&bloc, &MessengerBloc::stateChanged, this, &ConversationStarter::changed);
    }
    // A request is an event added to the messenger and returns at once; the outcome comes back
    // later through newConversationId() or error(). Once the messenger is gone, requests are
    // dropped and the getters report no id, no loading and no error.
    void startConversationWith(const QString &userId) override
    {
        if (m_bloc)
            m_bloc->add(StartConversationWith{userId});
    }
    // The new id is part of the messenger's shared state, not of this object. It is cleared after
    // use so that the next change signal is not taken for the answer to another request.
    void clearNewConversation() override
    {
        if (m_bloc)
            m_bloc->add(ClearNewConversation{});
    }
    std::optional<QString> newConversationId() const override
    {
        return m_bloc ? m_bloc->state().newConversationId : std::nullopt;
    }
    bool isLoading() const override { return m_bloc && m_bloc->state().isLoading; }
    std::optional<QString> error() const override
    {
        return m_bloc ? m_bloc->state().error : std::nullopt;
    }

private:
    QPointer<MessengerBloc> m_bloc;
};

// A coroutine of its own, so the request outlives the function object that started it.
QCoro::Task<Json> postThrough(QPointer<DioClient> client, QString path, Json body)
{
    // The exception is stored in the task and rises at the caller's co_await, since this is a
    // coroutine. Path and body are parameters taken by value, so they stay in its frame while the
    // request runs.
    if (!client)
        throw std::runtime_error("no service client");
    co_return co_await client->post(path, body);
}

OrganizationCallFlow::Deps organizationCallDeps(const std::shared_ptr<ViewModelSources> &src)
{
    // Without the messenger or the client the dependencies are returned in their default state, so
    // the organisation page can still open, with calling left unset. The realtime source is not
    // required; see sendInvite below.
    OrganizationCallFlow::Deps deps;
    ServiceRegistry &registry = src->registry;
    MessengerBloc *messenger = registered<MessengerBloc>(registry);
    DioClient *dio = registered<DioClient>(registry);
    MessengerRemoteDataSource *realtime = registered<MessengerRemoteDataSource>(registry);
    if (!messenger || !dio)
        return deps;
    deps.conversations = new MessengerConversationStarter(*messenger);
    deps.lineCount = [] { return int(CallStateService::instance().allLines().size()); };
    QPointer<DioClient> client(dio);
    deps.post = [client](QString path, Json body) {
        return postThrough(client, std::move(path), std::move(body));
    };
    // The invitation goes out over the realtime source. Without it the call is skipped silently,
    // though the room itself may already have been made through post.
    deps.sendInvite = [realtime](QString conversationId, QString roomName) {
        if (realtime)
            realtime->sendCallInvite(conversationId, roomName);
    };
    deps.push = pushOn(src->router());
    return deps;
}

// The mail screens: each takes the repository; the inbox also a state holder of its own.
void addMailFactories(QHash<QString, ViewModelFactory> &factories,
                      const std::shared_ptr<ViewModelSources> &src)
{
    factories.insert(QStringLiteral("MailInboxScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         // The pointer is a check and is not passed on: the inbox works through a
                         // MailBloc created for this page, and the page is refused when there is
                         // no mail repository to work with.
                         IMailRepository *repository = registered<IMailRepository>(src->registry);
                         if (!repository)
                             return nullptr;
                         return std::make_unique<MailInboxViewModel>(MailInboxViewModel::Deps{
                             src->registry.create<MailBloc>(), pushWithExtraOn(src->router()),
                             goOn(src->router())});
                     });
    factories.insert(
        QStringLiteral("MailDetailScreen"),
        [src](RoutePage &page) -> std::unique_ptr<QObject> {
            IMailRepository *repository = registered<IMailRepository>(src->registry);
            if (!repository)
                return nullptr;
            const QVariantMap args = page.arguments();
            MailDetailViewModel::Deps deps{
                repository, pushWithExtraOn(src->router()), closerOf(page),
                [](const QString &path, bool reveal) {
                    // With `reveal` the folder is opened, without it the file itself. For
                    // /tmp/a/report.pdf that is /tmp/a in the first case and /tmp/a/report.pdf in
                    // the second. The result tells whether the desktop accepted the request.
                    const QFileInfo file(path);
                    return QDesktopServices::openUrl(
                        QUrl::fromLocalFile(reveal ? file.absolutePath() : file.absoluteFilePath()));
                },
                privateTempRoot()};
            // A uid that is missing or not a number becomes 0, and a missing folder becomes INBOX.
            // A folder argument that is present but empty is passed on as it is, since the default
            // applies only to an absent key.
            return std::make_unique<MailDetailViewModel>(
                std::move(deps), args.value(QStringLiteral("uid")).toLongLong(),
                args.value(QStringLiteral("folder"), QStringLiteral("INBOX")).toString());
        });
    factories.insert(QStringLiteral("MailComposeScreen"),
                     [src](RoutePage &page) -> std::unique_ptr<QObject> {
                         IMailRepository *repository = registered<IMailRepository>(src->registry);
                         if (!repository)
                             return nullptr;
                         return std::make_unique<MailComposeViewModel>(
                             MailComposeViewModel::Deps{repository, closerOf(page)},
                             page.arguments());
                     });
    factories.insert(
        QStringLiteral("MailAddressSetupScreen"), [src](RoutePage &) -> std::unique_ptr<QObject> {
            IMailRepository *repository = registered<IMailRepository>(src->registry);
            // The storage is required beside the repository because the user's answer, confirmed
            // or dismissed, is written there. The page is given two ways out, to the messenger and
            // to the mail, each through a guarded go().
            SecureStorageService *secure = src->secureStorage();
            if (!repository || !secure)
                return nullptr;
            return std::make_unique<MailAddressSetupViewModel>(MailAddressSetupViewModel::Deps{
                repository, &src->clock, [secure] { secure->setMailSetupConfirmed(); },
                [secure] { secure->setMailSetupDismissed(); },
                [go = goOn(src->router())] { go(QStringLiteral("/dashboard/messenger")); },
                mailDomain(), [go = goOn(src->router())] { go(QStringLiteral("/mail")); }});
        });
    factories.insert(QStringLiteral("MailAppPasswordsScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         IMailRepository *repository = registered<IMailRepository>(src->registry);
                         if (!repository)
                             return nullptr;
                         return std::make_unique<MailAppPasswordsViewModel>(
                             MailAppPasswordsViewModel::Deps{repository, [](const QString &text) {
                                                                 QGuiApplication::clipboard()
                                                                     ->setText(text);
                                                             }});
                     });
}


// --- The call screen ------------------------------------------------------------------------

// A public-room request without credentials, on the primary host.
QCoro::Task<Json> plainRequest(QString base, QByteArray method, QString path,
                               std::optional<Json> body)
{
    // A client is made for this one request with just the two headers below, so nothing of the
    // signed-in client, such as its token, goes along. It lives in the coroutine's frame and
    // therefore outlasts the wait for the answer.
    HttpClientOptions options;
    options.baseUrl = base;
    options.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    auto client = std::make_unique<HttpClient>(options);
    HttpRequest request;
    request.method = method;
    request.path = path;
    // plainGet passes no body, and the request's field is then left untouched instead of being set
    // to an empty JSON value.
    if (body)
        request.body = *body;
    const HttpResponse response = co_await client->send(std::move(request));
    co_return response.data;
}

// A text of the current language by key, with its one argument when it takes one.
QString callText(const QString &key, const QString &argument)
{
    // The key names a member of the text object. Without an argument it is read as a property;
    // with one it is called as a method that takes a string. An empty argument counts as none, so
    // a text that needs one must not be given an empty string.
    L10n &texts = Localization::instance().qml();
    const QByteArray name = key.toLatin1();
    if (argument.isEmpty()) {
        const QVariant value = texts.property(name.constData());
        return value.isValid() ? value.toString() : key;
    }
    // invokeMethod() returns false when no method with that name and signature exists. The key
    // itself is returned then, as for an unknown property above, so the screen shows something
    // that can be traced and not a blank.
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
        // These five are needed before a call can be shown, so the page gets no model without
        // them. The audio channel, the video effects and the room chat are optional and are passed
        // on as null when they are not registered.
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
        // The three fields above are plain pointers. The shared owners travel with them here;
        // otherwise the helpers would be destroyed at the end of this function while the
        // controller still pointed to them.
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
        // Used for both guest requests and as primaryBase. It is evaluated at each use and falls
        // back to the built-in host when the endpoint service is gone or has no candidates.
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
        // The media address and the candidate list are asked for at each use, so a change of
        // endpoint reaches a running call. When the service is gone the answers are empty, not an
        // error.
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
        // Without an open store a read finds nothing and a write is dropped. The controller is not
        // told about a dropped write, so it cannot count on such a value being there later.
        d.readSecure = [src](const QString &key) -> std::optional<QString> {
            SecureStorageService *storage = src->secureStorage();
            return storage ? storage->read(key) : std::nullopt;
        };
        d.writeSecure = [src](const QString &key, const QString &value) {
            if (SecureStorageService *storage = src->secureStorage())
                storage->write(key, value);
        };
        d.effects = registered<VideoEffectsService>(registry);
        // Looked up on each call because the room chat need not be registered when the call page
        // is made. The caller has to allow for null.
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
        // The service's exception carries a message that can be a key, such as "error.general",
        // and resolveErrorMessage() turns it into text in the language shown now. Other exceptions
        // give their own text unchanged.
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
        // Leaves the call for another screen. If there is a page beneath, the call page is popped
        // and the new one pushed; if the call is the first page, there is nothing to go back to
        // and go() is used instead.
        d.navigation.replace = [router](const QString &location) {
            if (!router)
                return;
            if (!router->canPop()) {
                router->go(location);
                return;
            }
            // The push follows 16 ms later, about one frame at 60 frames a second. The router is
            // the timer's context, so the push is dropped if the router is deleted in between.
            router->pop();
            // After the closing page's frame, so the new screen starts on its own.
            QTimer::singleShot(16, router, [router, location] {
                if (router)
                    router->pushLocation(location);
            });
        };

        // The in-call assistant: its own proxy connection on the active base.
        d.makeVoiceConnection = [] { return std::make_unique<RealtimeVoiceClient>(); };
        // The controller keeps a plain pointer to the device set, so the fallback is static. It is
        // a separate object from the one in fillScreenVoiceDeps(), and a registered set again
        // takes precedence.
        static QtVoiceAudioDevices callMachineAudio;
        VoiceAudioDevices *voiceAudio = registered<VoiceAudioDevices>(registry);
        d.voiceAudio = voiceAudio ? voiceAudio : &callMachineAudio;
        d.accessToken = [src]() -> std::optional<QString> {
            SecureStorageService *storage = src->secureStorage ? src->secureStorage() : nullptr;
            return storage ? storage->getAccessToken() : std::nullopt;
        };
        // The in-call assistant follows the endpoint in use now, while `primary` above stays on
        // the first candidate. The two can differ once another endpoint has been chosen.
        d.activeBase = [endpointGuard] { return endpointGuard ? endpointGuard->baseUrl() : QString(); };
        d.localeCode = [] {
            return normalizeLanguageCode(parseLocaleName(Localization::instance().localeName()).language);
        };
        auto controller = std::make_unique<VoiceCallController>(
            std::move(d), VoiceCallRoute::fromArguments(page.arguments()));
        // The controller is the context of both connections below, so they end when it is deleted
        // and the captured pointer is not used after that. start() comes after them, so that
        // events raised while the call starts already reach the controller.
        VoiceCallController *raw = controller.get();
        QObject::connect(&NotificationService::callEvents(), &CallEventStream::event, raw,
                         [raw](const CallKitEvent &event) { raw->callKitEvent(event.name); });
        LifecycleSource *lifecycle = &src->lifecycle;
        // Of the lifecycle changes just the return to the foreground is passed on; the other
        // states are ignored here.
        QObject::connect(lifecycle, &LifecycleSource::stateChanged, raw, [raw, lifecycle] {
            if (lifecycle->state() == AppLifecycleState::Resumed)
                raw->resumed();
        });
        raw->start();
        return controller;
    };
}

// The own profile's screens over the root's ProfileBloc; the scanner is a page of its own.
void addProfileFactories(QHash<QString, ViewModelFactory> &factories,
                         const std::shared_ptr<ViewModelSources> &src)
{
    // The scanner is pushed with its own page description and has no entry in the factory table,
    // so its model is made here. It gets a closer for its own page and go() for the place a
    // scanned code leads to.
    const auto openScanner = [src] {
        PageSpec spec;
        spec.screen = QStringLiteral("QrScannerScreen");
        spec.viewModel = [src](RoutePage &page) -> std::unique_ptr<QObject> {
            QrScannerViewModel::Deps d;
            d.source = QrFrameSource::make();
            d.go = goOn(src->router());
            d.close = closerOf(page);
            d.now = [] { return QDateTime::currentMSecsSinceEpoch(); };
            return std::make_unique<QrScannerViewModel>(std::move(d));
        };
        const QUrl component = componentForScreen(spec.screen);
        // The push task is passed as a parameter to a small coroutine, so it lives in that
        // coroutine's frame until the scanner closes. The wrapper also drops the page's result,
        // because the detached task carries no value. The lambda captures nothing and may be
        // destroyed right after the call.
        runDetached(
            [](QCoro::Task<QVariant> pushed) -> QCoro::Task<> { co_await std::move(pushed); }(
                src->router().pushPage(std::move(spec), component)),
            QStringLiteral("[Profile] scanner"));
    };
    factories.insert(QStringLiteral("ProfileScreen"),
                     [src, openScanner](RoutePage &) -> std::unique_ptr<QObject> {
                         RootScope *scope = src->scope();
                         if (!scope)
                             return nullptr;
                         ServiceRegistry &registry = src->registry;
                         ProfileViewModel::Deps d;
                         d.bloc = &scope->profileBloc();
                         d.remote = registered<ProfileRemoteDataSource>(registry);
                         CacheService *cache = registered<CacheService>(registry);
                         // Gives what was stored last, so the page need not be blank until
                         // ProfileBloc has loaded. Without a registered cache there is simply
                         // nothing to show early.
                         d.cachedProfile = [cache]() -> std::optional<Json> {
                             return cache ? cache->getProfile() : std::nullopt;
                         };
                         d.evictImage = [](const QString &url) { evictNetworkImage(url); };
                         d.push = pushWithExtraOn(src->router());
                         d.share = [](const QString &text) {
                             runDetached(shareText(nullptr, text), QStringLiteral("[shareText]"));
                         };
                         d.openScanner = openScanner;
                         return std::make_unique<ProfileViewModel>(std::move(d));
                     });
    factories.insert(QStringLiteral("EditProfileScreen"),
                     [src](RoutePage &page) -> std::unique_ptr<QObject> {
                         RootScope *scope = src->scope();
                         if (!scope)
                             return nullptr;
                         Clock *clock = &src->clock;
                         // The date comes from the client's clock, in local time, and not from the
                         // system directly, so it agrees with the other parts that are given the
                         // same clock. It is read at each use, which matters for a page left open
                         // past midnight.
                         return std::make_unique<EditProfileViewModel>(EditProfileViewModel::Deps{
                             &scope->profileBloc(),
                             [clock] { return clock->nowLocal().date(); }, closerOf(page)});
                     });
    factories.insert(QStringLiteral("AiTwinScreen"), [src](RoutePage &) -> std::unique_ptr<QObject> {
        RootScope *scope = src->scope();
        if (!scope)
            return nullptr;
        return std::make_unique<AiTwinViewModel>(AiTwinViewModel::Deps{
            &scope->profileBloc(), registered<BillingRepository>(src->registry)});
    });
}


// Another user's profile with its alias editor, and a group's settings page.
QCoro::Task<QVariant> pushAliasEditor(QPointer<Router> router, std::shared_ptr<ViewModelSources> src,
                                      QString userId, std::optional<QString> customName,
                                      QString profileName)
{
    // With the router gone the result is an invalid QVariant. Otherwise this waits for the editor
    // and returns the value it passed to close(), so the profile can show the new alias without
    // asking the service.
    if (!router)
        co_return QVariant();
    PageSpec spec;
    spec.screen = QStringLiteral("EditAliasScreen");
    spec.viewModel = [src, userId, customName, profileName](RoutePage &page) -> std::unique_ptr<QObject> {
        DioClient *dio = registered<DioClient>(src->registry);
        EditAliasViewModel::Deps d;
        d.targetId = userId;
        d.customName = customName;
        d.profileName = profileName;
        // Without a client `put` stays an empty function: the editor opens, but it has nothing to
        // save with. The lookup happens when the page is made, not when the profile asked for it.
        if (dio)
            d.put = [dio](QString path, Json body) { return dio->put(path, body); };
        d.close = [guard = QPointer<RoutePage>(&page)](const QVariant &result) {
            if (guard)
                guard->close(result);
        };
        return std::make_unique<EditAliasViewModel>(std::move(d));
    };
    const QUrl component = componentForScreen(spec.screen);
    co_return co_await router->pushPage(std::move(spec), component,
                                        Router::PageTarget::NearestNavigator);
}

// A conversation's shared media (pushed by its settings page).
ViewModelFactory sharedMediaViewModel(const std::shared_ptr<ViewModelSources> &src)
{
    return [src](RoutePage &page) -> std::unique_ptr<QObject> {
        DioClient *dio = registered<DioClient>(src->registry);
        if (!dio)
            return nullptr;
        // The file opener needs a parent before the model exists, because the model's dependencies
        // refer to it. This temporary parent deletes it if something throws before the model is
        // made.
        auto owner = std::make_unique<QObject>();
        // Documents come from file hosts through a downloader that carries no service
        // credentials, into the client's private folder.
        auto *documents = new AssistantFileOpener(UrlOpener::instance(), privateTempRoot(),
                                                  owner.get());
        SharedMediaViewModel::Deps d;
        d.conversationId = page.arguments().value(QStringLiteral("conversationId")).toString();
        d.get = [dio](QString path, QueryParams query) { return dio->get(path, query); };
        QPointer<AssistantFileOpener> opener(documents);
        // A document can be asked for while the page is going away. Without the opener the answer
        // is false, the same as for a document that could not be opened, and not an exception.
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

void addPeopleFactories(QHash<QString, ViewModelFactory> &factories,
                        const std::shared_ptr<ViewModelSources> &src)
{
    factories.insert(QStringLiteral("UserProfileScreen"), [src](RoutePage &page) -> std::unique_ptr<QObject> {
        ServiceRegistry &registry = src->registry;
        MessengerBloc *bloc = registered<MessengerBloc>(registry);
        DioClient *dio = registered<DioClient>(registry);
        // The messenger supplies the profile's conversation state and the client its requests, so
        // the page is refused without either one. The realtime source is optional; see
        // createConversation below.
        if (!bloc || !dio)
            return nullptr;
        auto owner = std::make_unique<QObject>();
        UserProfileViewModel::Deps d;
        d.messenger = new MessengerBlocPort(*bloc, owner.get());
        d.userId = page.arguments().value(QStringLiteral("userId")).toString();
        d.get = [dio](QString path, QueryParams query) { return dio->get(path, query); };
        d.post = [dio](QString path, Json body) { return dio->post(path, body); };
        d.put = [dio](QString path, Json body) { return dio->put(path, body); };
        d.patch = [dio](QString path) { return dio->patch(path); };
        d.del = [dio](QString path) { return dio->del(path); };
        // Left empty when the realtime source is not registered, so the profile must test it
        // before offering to start a conversation.
        if (MessengerRemoteDataSource *remote = registered<MessengerRemoteDataSource>(registry))
            d.createConversation = [remote](QString id) { return remote->createConversation(id); };
        d.canAddLine = [] { return CallStateService::instance().canAddLine(); };
        d.push = pushOn(src->router());
        QPointer<Router> router(&src->router());
        // Returns the editor's task, so the profile can wait for the value it closes with. The
        // router is passed as a guard because the profile may ask after the router is gone.
        d.editAlias = [router, src](QString userId, std::optional<QString> customName,
                                    QString profileName) {
            return pushAliasEditor(router, src, std::move(userId), std::move(customName),
                                   std::move(profileName));
        };
        d.copy = [](const QString &text) { QGuiApplication::clipboard()->setText(text); };
        d.share = [](const QString &text) {
            runDetached(shareText(nullptr, text), QStringLiteral("[shareText]"));
        };
        d.clock = &src->clock;
        d.publicWebAddress = QStringLiteral("https://") + ServiceHosts::builtIn().publicWebHost();
        d.makePlayer = [] { return makeMediaAudioMessagePlayer(); };
        auto model = std::make_unique<UserProfileViewModel>(std::move(d));
        for (QObject *child : owner->children())
            child->setParent(model.get());
        return model;
    });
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
        // uploadFile() takes a function that turns the answer into the wanted type. This one
        // returns the JSON unchanged, so the view-model reads the service's answer itself.
        d.upload = [dio](MultipartForm form) {
            const std::function<Json(const Json &)> answer = [](const Json &a) { return a; };
            return dio->uploadFile<Json>(std::move(form), answer);
        };
        d.push = pushOn(src->router());
        d.go = goOn(src->router());
        QPointer<Router> router(&src->router());
        // SharedMediaScreen has no entry in the factory table, so its factory travels in the page
        // description. The push is not waited for; the wrapper coroutine holds the task until the
        // page closes and drops its result.
        d.openSharedMedia = [router, src](const QString &conversationId) {
            if (!router)
                return;
            const QString screen = QStringLiteral("SharedMediaScreen");
            auto run = [](QCoro::Task<QVariant> pushed) -> QCoro::Task<> { co_await std::move(pushed); };
            runDetached(run(router->pushPage(
                            PageSpec{screen, {{QStringLiteral("conversationId"), conversationId}}, {},
                                     sharedMediaViewModel(src)},
                            componentForScreen(screen), Router::PageTarget::NearestNavigator)),
                        QStringLiteral("[GroupSettings] media"));
        };
        // Read once, while the page is being made, and passed on as a plain flag.
        d.cameraAvailable = !QMediaDevices::videoInputs().isEmpty();
        auto model = std::make_unique<GroupSettingsViewModel>(std::move(d));
        for (QObject *child : owner->children())
            child->setParent(model.get());
        return model;
    });
}

// The channel settings page (with its share section) and the invitation preview. The data
// source is looked up again for every request, so a page outliving the session asks nothing.
MessengerRemoteDataSource &messengerRemoteOf(const std::shared_ptr<ViewModelSources> &src)
{
    // A reference cannot be null, so a missing data source has to be an exception. It is an
    // ApiException with the key "error.general" in place of a sentence, the form in which
    // view-models already get failures of the service.
    if (MessengerRemoteDataSource *remote = registered<MessengerRemoteDataSource>(src->registry))
        return *remote;
    throw ApiException(std::nullopt, QStringLiteral("error.general"));
}

void addChannelFactories(QHash<QString, ViewModelFactory> &factories,
                         const std::shared_ptr<ViewModelSources> &src)
{
    factories.insert(QStringLiteral("ChatInviteScreen"), [src](RoutePage &page) -> std::unique_ptr<QObject> {
        // This page needs no service in order to open. If the messenger is not registered, preview
        // and join throw from the call itself, before a task exists, and the page can show that as
        // an error.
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
        // The requests of this page stay with the data source that was there when it opened; if
        // that one goes, they throw, even if another has been registered since. The share section
        // below looks the source up anew each time through messengerRemoteOf().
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
        // The list of conversations lives in the messenger's state, so a rename or a removal made
        // here would not show there until it is loaded again. Without the messenger there is no
        // list to reload.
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
        // Makes the share section's model on request and gives it to the parent the caller passes,
        // which then owns it. The handle is a starting value; later changes go through setHandle.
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
} // namespace

// Declared ahead because this function and topicsListFactory() call each other: the conversation
// list pushes the topics page, and that page needs an environment of its own.
ConversationsEnvironment conversationsEnvironment(const std::shared_ptr<ViewModelSources> &src,
                                                  QObject *owner);

// A group's topics page, pushed in place by the conversation list.
ViewModelFactory topicsListFactory(const std::shared_ptr<ViewModelSources> &src)
{
    return [src](RoutePage &page) -> std::unique_ptr<QObject> {
        // Without the messenger env.port would be left unset, so the page is refused before the
        // environment is built. The conversation list and the discovery pages make the same check.
        if (!registered<MessengerBloc>(src->registry))
            return nullptr;
        auto owner = std::make_unique<QObject>();
        ConversationsEnvironment env = conversationsEnvironment(src, owner.get());
        const QVariantMap args = page.arguments();
        auto model = std::make_unique<TopicsListViewModel>(
            std::move(env), args.value(QStringLiteral("conversationId")).toString(),
            args.value(QStringLiteral("conversationName")).toString());
        for (QObject *child : owner->children())
            child->setParent(model.get());
        return model;
    };
}

// The counterpart of pushAndWaitThrough() with extra data. The map is wrapped in a QVariant even
// when it is empty, so the opened page receives an empty map and not an absent value.
QCoro::Task<> pushAwaitThrough(QPointer<Router> router, QString location, QVariantMap extra)
{
    if (router)
        co_await router->push(std::move(location), QVariant(std::move(extra)));
}

// What the conversation screens reach of the client. The port and the informer flag belong
// to `owner` (the list's view-model).
ConversationsEnvironment conversationsEnvironment(const std::shared_ptr<ViewModelSources> &src,
                                                  QObject *owner)
{
    // Each block below fills its callables when its service is registered and leaves them empty or
    // null otherwise. Users of the environment have to test the optional ones before calling them.
    // Nothing is refused here; the factories check for the messenger beforehand.
    ServiceRegistry &registry = src->registry;
    ConversationsEnvironment env;
    if (MessengerBloc *bloc = registered<MessengerBloc>(registry))
        env.port = new MessengerBlocPort(*bloc, owner);
    env.clock = &src->clock;
    EndpointService *endpoints = registered<EndpointService>(registry);
    QPointer<EndpointService> endpointGuard(endpoints);
    // Asks the service each time, so that addresses built from it follow a change of endpoint.
    // Once the service is gone the base is an empty string.
    env.apiBase = [endpointGuard] { return endpointGuard ? endpointGuard->baseUrl() : QString(); };
    if (DioClient *dio = registered<DioClient>(registry)) {
        env.get = [dio](QString path, QueryParams query) { return dio->get(path, query); };
        env.post = [dio](QString path) { return dio->post(path); };
        env.patch = [dio](QString path, Json body) { return dio->patch(path, body); };
        env.postJson = [dio](QString path, Json body) { return dio->post(path, body); };
    }
    if (CacheService *cache = registered<CacheService>(registry)) {
        env.cachedProfile = [cache] { return cache->getProfile(); };
        env.saveProfile = [cache](const Json &profile) { cache->saveProfile(profile); };
    }
    if (SavedConversationIdCache *saved = registered<SavedConversationIdCache>(registry)) {
        env.readSavedId = [saved] { return saved->read(); };
        env.writeSavedId = [saved](const QString &id) { saved->write(id); };
    }
    if (IMessengerRepository *repository = registered<IMessengerRepository>(registry))
        env.getOrCreateSaved = [repository] { return repository->getOrCreateSavedConversation(); };
    // Null in two cases: no function was given, or the store is not open yet. Startup's function
    // returns its m_boxes, which is empty until step 5.
    env.boxes = src->boxes ? src->boxes() : nullptr;
    // Both the informer flag and the profile request belong to the root's ProfileBloc. Without a
    // root scope they are left unset, and the conversation list works without them.
    if (RootScope *scope = src->scope()) {
        QPointer<ProfileBloc> profile(&scope->profileBloc());
        env.informer = new ProfileInformerFlag(profile.data(), owner);
        env.requestProfileLoad = [profile] {
            if (profile)
                profile->add(ProfileLoadRequested{});
        };
    }
    env.push = pushOn(src->router());
    env.go = goOn(src->router());
    QPointer<Router> router(&src->router());
    env.replace = [router](const QString &location) {
        if (router)
            router->replace(location);
    };
    env.pushPage = [router, src](const QString &screen, const QVariantMap &arguments,
                                 ViewModelFactory viewModel) {
        if (!router)
            return;
        // The topics page is the one screen given a default factory here, and only when the caller
        // passed none. Other screens without a factory are pushed with an empty one, so a new page
        // opened this way has to bring its own.
        if (!viewModel && screen == u"TopicsListScreen")
            viewModel = topicsListFactory(src);
        auto run = [](QCoro::Task<QVariant> pushed) -> QCoro::Task<> { co_await std::move(pushed); };
        runDetached(run(router->pushPage(PageSpec{screen, arguments, {}, std::move(viewModel)},
                                         componentForScreen(screen),
                                         Router::PageTarget::NearestNavigator)),
                    QStringLiteral("[conversations] page"));
    };
    if (DioClient *dio = registered<DioClient>(registry))
        env.del = [dio](QString path) { return dio->del(path); };
    if (MessengerRemoteDataSource *remote = registered<MessengerRemoteDataSource>(registry)) {
        // One object receives both streams and offers them to the topics page. It is the receiver
        // of the two connections, so they end when it is deleted.
        auto *events = new TopicEvents(owner);
        QObject::connect(remote, &MessengerRemoteDataSource::messageStream, events,
                         &TopicEvents::message);
        QObject::connect(remote, &MessengerRemoteDataSource::topicUpdatedStream, events,
                         &TopicEvents::topicUpdated);
        env.topicEvents = events;
        QPointer<MessengerRemoteDataSource> guard(remote);
        // These two are coroutines, so if the messenger is gone the exception is stored in the
        // task and rises where it is awaited. The guard is read at the start of each request.
        env.listChannels = [guard](QString query) -> QCoro::Task<QList<ChannelSummary>> {
            if (!guard)
                throw std::runtime_error("the messenger is gone");
            co_return co_await guard->listChannels(std::move(query));
        };
        env.subscribeToChannel = [guard](QString channelId) -> QCoro::Task<> {
            if (!guard)
                throw std::runtime_error("the messenger is gone");
            co_await guard->subscribeToChannel(std::move(channelId));
        };
    }
    env.pushAwait = [router](QString location, QVariantMap extra) {
        return pushAwaitThrough(router, std::move(location), std::move(extra));
    };
    env.goWith = [router](const QString &location, const QVariantMap &extra) {
        if (router)
            router->go(location, extra);
    };
    env.clearSharedFiles = [] { ShareIntentService::instance().clearFiles(); };
    // Tells whether a page was popped. When it returns false the caller is still on the first
    // page, or the router is gone, and has to leave another way.
    env.popRoot = [router] {
        if (!router || !router->canPop())
            return false;
        router->pop();
        return true;
    };
    // The function is queued and runs after the current event has been handled, not inside this
    // call, which lets a model finish its own change first. It is dropped when the router is gone
    // or is deleted before its turn.
    env.later = [router](std::function<void()> fn) {
        if (router)
            QMetaObject::invokeMethod(router, std::move(fn), Qt::QueuedConnection);
    };
    return env;
}

// The chat room's way back, its pinned list page and what its calls and badge read.
std::function<void()> chatRoomPop(QPointer<Router> router)
{
    // A room opened as the first page, for example from a link, has nothing beneath it. canPop()
    // is false then and the request is ignored.
    return [router] {
        if (router && router->canPop())
            router->pop();
    };
}

std::function<QCoro::Task<QVariant>(QString, bool)>
chatRoomPinnedList(const std::shared_ptr<ViewModelSources> &src)
{
    // Opens the pinned messages and waits for the user. Choosing a message closes the page with
    // its id, which becomes the result; closing it without a choice leaves the result empty, and
    // the room stays where it was.
    return [src](QString conversationId, bool canUnpin) -> QCoro::Task<QVariant> {
        PageSpec spec;
        spec.screen = QStringLiteral("PinnedMessagesScreen");
        spec.viewModel = [src, conversationId, canUnpin](RoutePage &page) -> std::unique_ptr<QObject> {
            ServiceRegistry &registry = src->registry;
            IMessengerRepository *repository = registered<IMessengerRepository>(registry);
            MessengerBloc *messenger = registered<MessengerBloc>(registry);
            if (!repository || !messenger)
                return nullptr;
            PinnedMessagesController::Deps d;
            d.conversationId = conversationId;
            d.canUnpin = canUnpin;
            d.clock = &src->clock;
            d.fetch = [repository](QString id) { return repository->getPinnedMessages(std::move(id)); };
            QPointer<MessengerBloc> bloc(messenger);
            d.send = [bloc](MessengerEvent event) {
                if (bloc)
                    bloc->add(std::move(event));
            };
            QPointer<RoutePage> self(&page);
            d.choose = [self](const QString &messageId) {
                if (self)
                    self->close(messageId);
            };
            auto model = std::make_unique<PinnedMessagesController>(std::move(d));
            // Loading starts before the page receives the model, so the request is already under
            // way when the list is first drawn.
            model->load();
            return model;
        };
        const QUrl component = componentForScreen(spec.screen);
        QCoro::Task<QVariant> pushed = src->router().pushPage(std::move(spec), component);
        co_return co_await std::move(pushed);
    };
}

std::function<std::optional<QString>()> chatRoomUserId(const std::shared_ptr<ViewModelSources> &src)
{
    return [src]() -> std::optional<QString> {
        SecureStorageService *storage = src->secureStorage();
        return storage ? storage->getUserId() : std::nullopt;
    };
}

std::function<bool(const QString &)> chatRoomMeshVisible(ServiceRegistry &registry)
{
    // A contact the mesh has no entry for counts as not visible, and so does everybody when the
    // mesh status is not registered or has gone. The table is read at each call, so the badge
    // follows later changes.
    MeshStatusBloc *mesh = registered<MeshStatusBloc>(registry);
    QPointer<MeshStatusBloc> guard(mesh);
    return [guard](const QString &userId) {
        return guard && guard->visibilityByContactUserId().value(userId, false);
    };
}

// Notes: the list, and the editor pushed as a page over it.
QCoro::Task<> createNote(INotesRepository *repository, QString title, QString content)
{
    // Notes from the editor are marked as manual. Those made by the voice assistant go through
    // makeNotesVoice(), which marks them as assistant, so the two paths must stay apart.
    co_await repository->create(std::move(title), std::move(content), NoteSource::manual);
}

QCoro::Task<> updateNote(INotesRepository *repository, QString id, QString title, QString content)
{
    co_await repository->update(std::move(id), std::move(title), std::move(content));
}

QCoro::Task<> pushNoteEditor(std::shared_ptr<ViewModelSources> src, std::optional<NoteEntity> note)
{
    ServiceRegistry &registry = src->registry;
    PageSpec spec;
    spec.screen = QStringLiteral("NoteEditScreen");
    spec.viewModel = [note, &registry](RoutePage &page) -> std::unique_ptr<QObject> {
        INotesRepository *repository = registered<INotesRepository>(registry);
        if (!repository)
            return nullptr;
        NoteEditorViewModel::Deps d;
        // An absent note is passed on as absent. The editor is given both onCreate and onUpdate in
        // either case and picks between them itself, so nothing has to be decided here.
        d.note = note;
        d.onCreate = [repository](QString title, QString content) {
            return createNote(repository, std::move(title), std::move(content));
        };
        d.onUpdate = [repository](QString id, QString title, QString content) {
            return updateNote(repository, std::move(id), std::move(title), std::move(content));
        };
        QPointer<RoutePage> self(&page);
        d.close = [self](bool result) {
            if (self)
                self->close(result);
        };
        return std::make_unique<NoteEditorViewModel>(std::move(d));
    };
    const QUrl component = componentForScreen(spec.screen);
    QCoro::Task<QVariant> pushed = src->router().pushPage(std::move(spec), component);
    // Waits until the editor closes but leaves its flag unused, unlike pushEventEditor(). A caller
    // that needs to know whether something changed would have to take the value from here.
    co_await std::move(pushed);
}

// The notes' voice assistant over the realtime proxy, notes going through the repository.
std::unique_ptr<NotesVoiceAssistant> makeNotesVoice(const std::shared_ptr<ViewModelSources> &src)
{
    ServiceRegistry &registry = src->registry;
    DioClient *dio = registered<DioClient>(registry);
    INotesRepository *repository = registered<INotesRepository>(registry);
    // When the client or the repository is missing, an object that stands for the unavailable
    // assistant is returned, and not null as in makeCalendarVoice(). The notes model can therefore
    // use its assistant without a null check.
    if (!dio || !repository)
        return std::make_unique<UnavailableNotesVoiceAssistant>(privateTempDir());
    NotesVoiceDeps v;
    fillScreenVoiceDeps(v, src, dio);
    v.createNote = [repository](QString title, QString content) -> QCoro::Task<> {
        co_await repository->create(std::move(title), std::move(content), NoteSource::assistant);
    };
    v.refresh = [repository] { runDetached(repository->refresh(), QStringLiteral("[Notes] refresh")); };
    return std::make_unique<RealtimeNotesVoiceAssistant>(std::move(v));
}

ViewModelFactory notesScreenFactory(const std::shared_ptr<ViewModelSources> &src)
{
    return [src](RoutePage &) -> std::unique_ptr<QObject> {
        ServiceRegistry &registry = src->registry;
        NotesViewModel::Deps d;
        d.repository = registered<INotesRepository>(registry);
        if (!d.repository)
            return nullptr;
        // Sends the changes still waiting in the outbox. The service is looked up when the drain
        // is asked for, so the notes page can be made without it.
        d.drain = [&registry]() -> QCoro::Task<> {
            return registry.get<OutboxReplayService>().drain();
        };
        // The list does not wait for the editor. The note is moved into the coroutine, which keeps
        // its own copy and a share of the sources while the page is open.
        d.openEditor = [src](std::optional<NoteEntity> note) {
            runDetached(pushNoteEditor(src, std::move(note)), QStringLiteral("[Notes] editor"));
        };
        d.voice = makeNotesVoice(src);
        return std::make_unique<NotesViewModel>(std::move(d));
    };
}

ViewModelFactory contactsScreenFactory(const std::shared_ptr<ViewModelSources> &src)
{
    return [src](RoutePage &) -> std::unique_ptr<QObject> {
        ServiceRegistry &registry = src->registry;
        // The view-model takes the repository by reference, so null has to be ruled out before the
        // constructor is called.
        IContactsRepository *repository = registered<IContactsRepository>(registry);
        if (!repository)
            return nullptr;
        ContactsViewModel::Deps d;
        d.clock = &src->clock;
        d.push = pushOn(src->router());
        d.pushAndWait = pushAndWaitOn(src->router());
        d.createRoom = [&registry](Json body) {
            return registry.get<DioClient>().post(QStringLiteral("/voice/rooms"), body);
        };
        // A missing realtime source just drops the invitation here, because registered() gives
        // null. createRoom above uses get(), so a missing client throws and the caller learns that
        // there is no room.
        d.sendCallInvite = [&registry](QString conversationId, QString roomName) {
            if (auto *realtime = registered<MessengerRemoteDataSource>(registry))
                realtime->sendCallInvite(conversationId, roomName);
        };
        return std::make_unique<ContactsViewModel>(*repository, std::move(d));
    };
}
// The calls section: the cached history, the mesh calls with their peers resolved through
// the contact keys and the direct conversations, and the group-call banner.
namespace {

// A coroutine of its own, so nothing it reads lives in the function object that started it.
QCoro::Task<QString> directConversationId(QPointer<MessengerRemoteDataSource> realtime,
                                          QString userId)
{
    // The realtime source doubles as the sign of a session: once it is gone, the caller's co_await
    // throws "signed out". Otherwise the whole conversation is fetched and reduced to its id,
    // which is what a call needs.
    if (!realtime)
        throw std::runtime_error("signed out");
    const ConversationEntity conversation = co_await realtime->createConversation(userId);
    co_return conversation.id;
}

MeshPeerLookup meshPeerLookup(ServiceRegistry &registry)
{
    // Two independent lookups, one from a device key to a user and one from a user to a
    // conversation. Each stays empty when its source is not registered, so a mesh call can have a
    // known user and still no name to show.
    MeshPeerLookup lookup;
    if (HiveContactKeyStore *keys = registered<HiveContactKeyStore>(registry)) {
        lookup.userOfDevice = [keys](const QString &base64) -> std::optional<QString> {
            try {
                // Three steps: the Base64 text gives the device's bytes, the store gives the key
                // of the user owning that device, and a scan of the id mappings finds the id with
                // the same key, compared as hex. With 200 mappings that is up to 200 comparisons
                // per peer. A standard exception on the way, for instance from a malformed key,
                // counts as an unknown peer.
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
        // Takes the first direct conversation with this user. The type is tested as well because
        // another kind of conversation could carry the same user id. A missing name becomes an
        // empty string, while a missing picture stays absent.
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
    // The pages of the calls section open without a client and find out here: the exception rises
    // where the page awaits its request. The path is held in the coroutine's frame while the
    // request runs.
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
    // The screens opened through here have no entry in the factory table, so each brings its
    // factory. Their arguments are empty, too: an id such as that of the meeting is captured by
    // the factory instead. The page's result is dropped.
    QPointer<Router> router(&src->router());
    auto run = [](QCoro::Task<QVariant> pushed) -> QCoro::Task<> { co_await std::move(pushed); };
    runDetached(run(router->pushPage(PageSpec{screen, {}, {}, std::move(viewModel)},
                                     componentForScreen(screen),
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
                            // Reached from a call's detail, from the recordings and from the list
                            // of summaries. The factory holds a copy of the meeting's id, because
                            // the string passed by the caller may be gone when the page is made.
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
                            // This page can open without a client; get and post then throw when
                            // they are used. The player is made for this page alone, so closing
                            // the page does not disturb sound played elsewhere.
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
                         // The client is the one requirement. The cache, the mesh calls and the
                         // group calls are passed on as null when they are not registered, so the
                         // history shows what the remaining sources give.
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
                         // Without the realtime source both callables stay empty, and the history
                         // must test them before offering to call back. With it they differ once
                         // it goes away: directConversation fails with an exception, while
                         // sendInvite does nothing.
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

} // namespace

// The about-me sections: the screen with its visit's state holder, and the editor pushed over
// it with that holder and voice filling through the realtime proxy.
SectionVoiceDeps sectionVoiceDeps(const std::shared_ptr<ViewModelSources> &src)
{
    // Close to fillScreenVoiceDeps(), but for another type of dependencies: it has no language,
    // clock, get or post, and saves through `put`. A change to the token or the proxy address has
    // to be made in both places.
    ServiceRegistry &registry = src->registry;
    SectionVoiceDeps v;
    v.accessToken = [src]() -> std::optional<QString> {
        SecureStorageService *storage = src->secureStorage ? src->secureStorage() : nullptr;
        return storage ? storage->getAccessToken() : std::nullopt;
    };
    if (EndpointService *endpoints = registered<EndpointService>(registry);
        endpoints && !endpoints->candidates().isEmpty())
        v.proxyBase = QUrl(EndpointConfig::normalize(endpoints->candidates().first()));
    // The connection is constructed here directly, where the calendar and notes assistants ask the
    // registry for one. A connection type registered there therefore has no effect on the
    // sections.
    v.makeConnection = [] { return std::make_unique<RealtimeVoiceClient>(); };
    // A device set registered by the embedder wins over the machine's own.
    static QtVoiceAudioDevices machineAudio;
    VoiceAudioDevices *audio = registered<VoiceAudioDevices>(registry);
    v.audioDevices = audio ? audio : &machineAudio;
    v.callAudio = registered<CallAudioChannel>(registry);
    // Without a client `put` stays empty, so what was dictated can be shown in the editor but not
    // sent from here.
    if (DioClient *dio = registered<DioClient>(registry))
        v.put = [dio](QString path, Json body) { return dio->put(path, body); };
    v.tempDir = privateTempDir();
    return v;
}

QCoro::Task<bool> pushSectionEditor(std::shared_ptr<ViewModelSources> src, SectionType type,
                                    std::optional<ProfileSectionEntity> section,
                                    QPointer<ProfileSectionsBloc> bloc)
{
    QPointer<Router> router(&src->router());
    PageSpec spec;
    spec.screen = QStringLiteral("EditSectionScreen");
    // The state holder belongs to the sections screen beneath, not to this page. It is passed as a
    // guarded pointer, so the editor can notice if that screen has gone.
    spec.viewModel = [src, type, section, bloc](RoutePage &page) -> std::unique_ptr<QObject> {
        EditSectionScreenState::Deps d;
        d.type = type;
        d.section = section;
        d.bloc = bloc;
        d.clock = &src->clock;
        // A deletion closes the page with true and anything else with an invalid QVariant, which
        // toBool() turns into false at the end. The result therefore means "deleted", and false
        // also covers a section that was saved.
        d.close = [guard = QPointer<RoutePage>(&page)](bool deleted) {
            if (guard)
                guard->close(deleted ? QVariant(true) : QVariant());
        };
        d.voice = sectionVoiceDeps(src);
        return std::make_unique<EditSectionScreenState>(std::move(d));
    };
    const QUrl component = componentForScreen(spec.screen);
    const QVariant result = co_await router->pushPage(std::move(spec), component,
                                                      Router::PageTarget::NearestNavigator);
    co_return result.toBool();
}

ViewModelFactory profileSectionsScreenFactory(const std::shared_ptr<ViewModelSources> &src)
{
    return [src](RoutePage &) -> std::unique_ptr<QObject> {
        ProfileSectionsViewModel::Deps d;
        d.repository = registered<IProfileSectionsRepository>(src->registry);
        if (!d.repository)
            return nullptr;
        d.openEditor = [src](SectionType type, std::optional<ProfileSectionEntity> section,
                             ProfileSectionsBloc *bloc) {
            return pushSectionEditor(src, type, std::move(section), QPointer<ProfileSectionsBloc>(bloc));
        };
        return std::make_unique<ProfileSectionsViewModel>(std::move(d));
    };
}

// The assistant: the voice session over the realtime proxy, its text chat and the one tool
// executor both use.
namespace {

// Gives the tool executor the interface the assistant screen expects and owns it, so the executor
// lives as long as the runner. Calls are passed through unchanged, including their exceptions.
class ExecutorToolRunner final : public AssistantToolRunner
{
public:
    explicit ExecutorToolRunner(std::unique_ptr<AssistantToolsExecutor> executor)
        : m_executor(std::move(executor))
    {
    }
    QCoro::Task<QString> execute(QString name, Json args) override
    {
        return m_executor->execute(std::move(name), std::move(args));
    }

private:
    std::unique_ptr<AssistantToolsExecutor> m_executor;
};

QCoro::Task<Json> uploadAttachment(QPointer<DioClient> dio, QString path)
{
    // Sends the file as one form part named "file", with its base name: /home/a/scan.png goes out
    // as scan.png, so the user's folders are not revealed. The content type is the generic one
    // whatever the extension. The part carries a path, not the bytes. The answer is returned as
    // plain JSON.
    if (!dio)
        throw std::runtime_error("no client");
    MultipartForm form;
    MultipartPart part;
    part.name = QStringLiteral("file");
    part.fileName = QFileInfo(path).fileName();
    part.contentType = "application/octet-stream";
    part.filePath = path;
    form.parts.append(part);
    co_return co_await dio->uploadFile<Json>(std::move(form), [](const Json &j) { return j; });
}

ViewModelFactory assistantScreenFactory(const std::shared_ptr<ViewModelSources> &src)
{
    return [src](RoutePage &) -> std::unique_ptr<QObject> {
        ServiceRegistry &registry = src->registry;
        DioClient *dio = registered<DioClient>(registry);
        if (!dio)
            return nullptr;
        AssistantScreenViewDeps d;
        // Refers to the session's part inside `d`, so both are filled side by side. `d` is moved
        // into the model at the end, after which `v` must not be used.
        AssistantScreenDeps &v = d.session;
        v.accessToken = [src]() -> std::optional<QString> {
            SecureStorageService *storage = src->secureStorage ? src->secureStorage() : nullptr;
            return storage ? storage->getAccessToken() : std::nullopt;
        };
        if (EndpointService *endpoints = registered<EndpointService>(registry);
            endpoints && !endpoints->candidates().isEmpty())
            v.proxyBase = QUrl(EndpointConfig::normalize(endpoints->candidates().first()));
        QPointer<DioClient> client(dio);
        v.fetchProfile = [client]() -> QCoro::Task<Json> {
            if (!client)
                throw std::runtime_error("no client");
            return client->get(QStringLiteral("/profile"));
        };
        v.post = [client](QString path, Json body) -> QCoro::Task<Json> {
            if (!client)
                throw std::runtime_error("no client");
            return client->post(path, body);
        };
        // Billing and enrolment are optional parts of the session. Their makers stay empty when
        // the type is not registered; when set, they ask the registry to create an object each
        // time they are called, so one session does not take over the state of another.
        if (registry.isRegistered<VoiceBillingBridge>())
            v.makeBilling = [&registry] { return registry.create<VoiceBillingBridge>(); };
        v.makeConnection = [&registry] { return registry.create<RealtimeVoiceConnection>(); };
        static QtVoiceAudioDevices machineAudio;
        VoiceAudioDevices *audio = registered<VoiceAudioDevices>(registry);
        v.audioDevices = audio ? audio : &machineAudio;
        // A microphone plugged in while the session runs without one is taken up.
        v.watchInputs = [](QObject *context, std::function<void()> fn) {
            // The watcher is a child of the caller's context, so the watching ends when the
            // context is deleted. The returned connection lets the caller stop earlier, for
            // instance once a microphone has been found.
            auto *devices = new QMediaDevices(context);
            return QObject::connect(devices, &QMediaDevices::audioInputsChanged, context,
                                    std::move(fn));
        };
        v.wakeWordPause = [] { WakeWordService::instance().pause(); };
        v.wakeWordResume = [] { WakeWordService::instance().resume(); };
        if (registry.isRegistered<VoiceEnrollmentBloc>())
            d.makeEnrollment = [&registry] { return registry.create<VoiceEnrollmentBloc>(); };
        v.callAudio = registered<CallAudioChannel>(registry);
        v.clock = &src->clock;
        if (auto *realtime = registered<MessengerRemoteDataSource>(registry)) {
            QPointer<MessengerRemoteDataSource> guard(realtime);
            v.subscribeMessages = [guard](QObject *context,
                                          std::function<void(const MessageEntity &)> fn) {
                // After the messenger is gone an empty connection is returned. It converts to
                // false, so the session can see that it was not subscribed, and disconnecting it
                // is harmless.
                return guard ? QObject::connect(guard.data(),
                                                &MessengerRemoteDataSource::messageStream,
                                                context, std::move(fn))
                             : QMetaObject::Connection();
            };
            v.sendCallInvite = [guard](const QString &conversationId, const QString &roomName) {
                if (guard)
                    guard->sendCallInvite(conversationId, roomName);
            };
            d.messenger = realtime;
            d.sendFileMessage = [guard](const QString &conversationId, const QString &content,
                                        const SendMessageOptions &options) {
                // A file that cannot be sent is reported by an exception, because the user has
                // chosen it and expects it to arrive. The call invitation above is dropped
                // silently in the same situation.
                if (!guard)
                    throw std::runtime_error("no messenger");
                guard->sendMessage(conversationId, content, options);
            };
        }
        v.pushRoute = pushOn(src->router());
        QPointer<RootScope> scope(src->scope());
        v.languageCode = [scope] { return scope ? scope->languageCode() : QStringLiteral("ru"); };
        v.applyTheme = [scope](const QString &theme) {
            if (scope)
                scope->setThemeModeText(theme);
        };
        v.applyLocale = [scope](const QString &code) {
            if (scope)
                scope->setLocale(code);
        };
        Clock *clock = &src->clock;
        // The service's instructions once they arrive, the built-in text until then.
        auto prompts = std::make_shared<AssistantPromptSource>(
            registered<AssistantInstructionsRepository>(registry), *clock);
        // Calls v.languageCode, so that callable has to be set before this line. The request is
        // started here so that the service's text has a chance to arrive before the session first
        // needs it.
        prompts->refresh(v.languageCode());
        // The callable shares ownership of the prompt source. Nothing else keeps it alive after
        // this function returns, so capturing a plain pointer here would leave the session with a
        // dead one.
        v.systemPrompt = [prompts](const QString &code, bool chosen,
                                   const std::optional<QString> &name) {
            return prompts->prompt(code, chosen, name);
        };
        // The texts are looked up when the session ends, so a language changed during the session
        // is respected. The flag separates running out of funds from other reasons.
        v.terminationNotice = [](bool noFunds) {
            const AppLocalizations &t = Localization::instance().current();
            return noFunds ? t.billingSessionTerminatedNoFunds()
                           : t.billingSessionTerminatedGeneric();
        };
        v.tempDir = privateTempDir();
        AssistantToolServices services = assistantToolServices(registry);
        // The executor needs hooks into the running session, and those exist only once the model
        // does. The model is therefore given a way to make the tools, with the services copied
        // into it and the clock held by pointer.
        d.makeTools = [services, clock](AssistantSessionHooks hooks,
                                        std::function<void(const AssistantAction &)> onAction)
            -> std::unique_ptr<AssistantToolRunner> {
            return std::make_unique<ExecutorToolRunner>(std::make_unique<AssistantToolsExecutor>(
                std::move(hooks), std::move(onAction), services, *clock));
        };
        d.chatApi = registered<AssistantChatApi>(registry);
        d.drafts = registered<AssistantDraftStorage>(registry);
        d.uploadFile = [client](QString path) { return uploadAttachment(client, std::move(path)); };
        d.filesRoot = privateTempRoot();
        // Without a mail repository mailUnread stays empty, which the screen can tell apart from a
        // mailbox with no unread mail.
        if (IMailRepository *mail = registered<IMailRepository>(registry))
            d.mailUnread = [mail]() { return mail->getUnreadCount(); };
        d.push = pushWithExtraOn(src->router());
        return std::make_unique<AssistantScreenViewModel>(std::move(d));
    };
}

} // namespace

QHash<QString, ViewModelFactory> viewModelFactories(ViewModelSources sources)
{
    // The sources are shared because the factories outlive this call. None of them may call
    // src->router() while the table is being filled: Startup::router() runs this function before
    // it has set its router, so asking for it here would start the same work again without end.
    // The calls belong inside the returned functions, which run when a page opens.
    auto src = std::make_shared<ViewModelSources>(std::move(sources));
    QHash<QString, ViewModelFactory> factories;

    // The keys are the screen names the routes use and must match them exactly. insert() replaces
    // an entry with the same key, so the later one of two would win, the opposite of
    // componentForScreen(), where the first table does.
    factories.insert(QStringLiteral("SplashScreen"), signInModel<SplashScreenModel>(src));
    factories.insert(QStringLiteral("LoginScreen"), signInModel<LoginScreenModel>(src));
    factories.insert(QStringLiteral("RegisterScreen"), signInModel<RegisterScreenModel>(src));
    factories.insert(QStringLiteral("TwoFAScreen"), signInModel<TwoFAScreenModel>(src));
    factories.insert(QStringLiteral("DeviceApprovalWaitingScreen"),
                     signInModel<DeviceApprovalWaitingModel>(src));
    factories.insert(QStringLiteral("DeviceApprovalRequestScreen"),
                     signInModel<DeviceApprovalRequestModel>(src));
    factories.insert(QStringLiteral("PinSetupScreen"), signInModel<PinSetupModel>(src));
    factories.insert(QStringLiteral("PinEntryScreen"), signInModel<PinEntryModel>(src));

    factories.insert(QStringLiteral("SessionsScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         RootScope *scope = src->scope();
                         if (!scope)
                             return nullptr;
                         return std::make_unique<SessionsViewModel>(scope->sessionsBloc());
                     });

    factories.insert(
        QStringLiteral("TrustedDevicesScreen"), [src](RoutePage &) -> std::unique_ptr<QObject> {
            // Neither source is checked here; the page is made even when one is null. The pages
            // that need the root scope return null instead, because they take references or
            // pointers to the state holders inside it.
            return std::make_unique<TrustedDevicesViewModel>(
                TrustedDevicesViewModel::Deps{registered<AuthRemoteDataSource>(src->registry),
                                              registered<ProfileRemoteDataSource>(src->registry)});
        });

    factories.insert(QStringLiteral("OnboardingDesktopScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         return std::make_unique<OnboardingViewModel>(
                             OnboardingViewModel::Deps{src->secureStorage(), nullptr, {}, nullptr});
                     });

    factories.insert(QStringLiteral("ForgotPasswordScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         RootScope *scope = src->scope();
                         if (!scope)
                             return nullptr;
                         return std::make_unique<ForgotPasswordViewModel>(&scope->authBloc());
                     });
    factories.insert(QStringLiteral("VerifyEmailScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         RootScope *scope = src->scope();
                         if (!scope)
                             return nullptr;
                         QPointer<RootScope> guard(scope);
                         // Asks the root's ProfileBloc to load the profile again, so that the rest
                         // of the client sees the new state of the address. The answer may come
                         // after the root scope has been replaced, hence the guard.
                         return std::make_unique<VerifyEmailViewModel>(&scope->authBloc(), [guard] {
                             if (guard)
                                 guard->profileBloc().add(ProfileLoadRequested{});
                         });
                     });

    factories.insert(QStringLiteral("SettingsScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         return std::make_unique<SettingsViewModel>(settingsEnvironment(src));
                     });
    factories.insert(QStringLiteral("WallpaperPickerScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         return std::make_unique<WallpaperPickerModel>(settingsEnvironment(src));
                     });

    // Billing screens: each makes its own state holders, never the shell's balance.
    factories.insert(QStringLiteral("WalletScreen"),
                     [src](RoutePage &page) -> std::unique_ptr<QObject> {
                         WalletViewModel::Deps deps;
                         deps.balance = src->registry.create<BalanceBloc>();
                         deps.packages = src->registry.create<PackagesBloc>();
                         const QVariant preferred =
                             page.arguments().value(QStringLiteral("preferred"));
                         // An absent argument leaves `preferred` unset, while an empty text would
                         // be passed on as a choice. isValid() tells the two apart, which
                         // toString() alone could not.
                         if (preferred.isValid())
                             deps.preferred = preferred.toString();
                         deps.push = pushOn(src->router());
                         return std::make_unique<WalletViewModel>(std::move(deps));
                     });
    factories.insert(QStringLiteral("TransactionsScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         return std::make_unique<TransactionsViewModel>(
                             TransactionsViewModel::Deps{src->registry.create<TransactionsBloc>()});
                     });
    factories.insert(QStringLiteral("PricebookScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         return std::make_unique<PricebookViewModel>(
                             PricebookViewModel::Deps{registered<BillingRepository>(src->registry)});
                     });
    factories.insert(QStringLiteral("AiTogglesScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         return std::make_unique<AiTogglesViewModel>(AiTogglesViewModel::Deps{
                             src->registry.create<TogglesBloc>(), pushOn(src->router())});
                     });
    factories.insert(QStringLiteral("CalendarScreen"), calendarScreenFactory(src));
    factories.insert(QStringLiteral("KycScreen"), [src](RoutePage &) -> std::unique_ptr<QObject> {
        RootScope *scope = src->scope();
        if (!scope)
            return nullptr;
        return std::make_unique<KycViewModel>(KycViewModel::Deps{&scope->kycBloc(), nullptr});
    });
    factories.insert(QStringLiteral("OrganizationListScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         RootScope *scope = src->scope();
                         if (!scope)
                             return nullptr;
                         return std::make_unique<OrganizationListViewModel>(
                             OrganizationListViewModel::Deps{&scope->tenantBloc(),
                                                             pushAndWaitOn(src->router())});
                     });
    factories.insert(
        QStringLiteral("OrganizationDetailScreen"), [src](RoutePage &page) -> std::unique_ptr<QObject> {
            RootScope *scope = src->scope();
            if (!scope)
                return nullptr;
            return std::make_unique<OrganizationDetailViewModel>(OrganizationDetailViewModel::Deps{
                &scope->tenantBloc(), nullptr,
                page.arguments().value(QStringLiteral("organizationId")).toString(),
                organizationCallDeps(src)});
        });
    factories.insert(QStringLiteral("InviteScreen"), [src](RoutePage &page) -> std::unique_ptr<QObject> {
        RootScope *scope = src->scope();
        if (!scope)
            return nullptr;
        return std::make_unique<InviteViewModel>(InviteViewModel::Deps{
            &scope->tenantBloc(), goOn(src->router()), page.arguments().value(QStringLiteral("token")).toString()});
    });

    addMailFactories(factories, src);

    factories.insert(QStringLiteral("VoiceCallScreen"), voiceCallFactory(src));
    addProfileFactories(factories, src);
    // The chat room: one controller per room over the registry's messenger.
    factories.insert(QStringLiteral("ChatRoomScreen"), [src](RoutePage &page) -> std::unique_ptr<QObject> {
        ServiceRegistry &registry = src->registry;
        MessengerBloc *messenger = registered<MessengerBloc>(registry);
        MessengerRemoteDataSource *realtime = registered<MessengerRemoteDataSource>(registry);
        DioClient *dio = registered<DioClient>(registry);
        if (!messenger || !realtime || !dio)
            return nullptr;
        QPointer<Router> router(&src->router());
        // The values are given by position, so they must follow the order of the fields in
        // ChatRoomServices; a field added in the middle there has to be added at the same place
        // here. The first three are dereferenced, which the check above makes possible. The
        // optional fields are set by name further down.
        ChatRoomServices services{*messenger, *realtime, *dio, src->clock, &src->lifecycle,
                             registered<MessageDraftService>(registry), &WallpaperService::instance(),
                             [router](const QString &location, const QVariantMap &extra) {
                                 // An empty map is sent as an absent value, so the opened page can
                                 // tell that no extra was given. pushAwaitThrough() does the
                                 // opposite and passes the empty map on.
                                 if (router)
                                     router->pushLocation(location, extra.isEmpty() ? QVariant()
                                                                                    : QVariant(extra));
                             },
                             chatRoomPop(router), chatRoomPinnedList(src),
                             [] { return int(CallStateService::instance().allLines().size()); },
                             chatRoomUserId(src), chatRoomMeshVisible(registry),
                             registered<MeshStatusBloc>(registry)};
        if (EndpointService *endpoints = registered<EndpointService>(registry);
            endpoints && !endpoints->candidates().isEmpty())
            services.primaryApiBase = EndpointConfig::normalize(endpoints->candidates().first());
        services.rooms = registered<RoomClient>(registry);
        if (EndpointService *endpoints = registered<EndpointService>(registry)) {
            QPointer<EndpointService> guard(endpoints);
            services.mediaBaseUrl = [guard] { return guard ? guard->mediaBaseUrl() : QString(); };
        }
        // The registration is checked once, when the room opens, and decides whether the callable
        // exists at all. contactKeysFrom() then looks the service up again at each call, so a
        // service that has gone since shows as an exception there.
        if (registered<DeviceKeySyncService>(registry))
            services.fetchContactKeys = [reg = &registry](QString userId) {
                return contactKeysFrom(*reg, std::move(userId));
            };
        // Full-screen picture and video viewers over the whole window.
        services.pushPage = [router](const QString &screen, const QVariantMap &arguments,
                                     ViewModelFactory viewModel) {
            if (!router)
                return;
            auto run = [](QCoro::Task<QVariant> pushed) -> QCoro::Task<> { co_await std::move(pushed); };
            // No page target is named here, so the push uses the router's default. The
            // conversation pages ask for the nearest navigator instead, which would be the wrong
            // place for a viewer that covers the window.
            runDetached(run(router->pushPage(PageSpec{screen, arguments, {}, std::move(viewModel)},
                                             componentForScreen(screen))),
                        QStringLiteral("[ChatRoom] viewer"));
        };
        return makeChatRoomController(std::move(services), page.arguments());
    });
    // The conversation list; its archived page is made by the list itself.
    factories.insert(QStringLiteral("ConversationsScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         if (!registered<MessengerBloc>(src->registry))
                             return nullptr;
                         auto owner = std::make_unique<QObject>();
                         ConversationsEnvironment env = conversationsEnvironment(src, owner.get());
                         auto model = std::make_unique<ConversationsViewModel>(std::move(env));
                         // The port and the flag live as long as the list.
                         for (QObject *child : owner->children())
                             child->setParent(model.get());
                         return model;
                     });
    addPeopleFactories(factories, src);
    addChannelFactories(factories, src);
    factories.insert(QStringLiteral("NotesScreen"), notesScreenFactory(src));
    factories.insert(QStringLiteral("ContactsScreen"), contactsScreenFactory(src));
    // The pages the list's new-chat sheet and the group settings open.
    const auto discovery = [src](auto make) {
        // Turns a function that makes a model from an environment and the page's arguments into a
        // full factory. Six screens use it, so the check for the messenger and the building of the
        // environment are written once; the screens state just their model.
        return [src, make](RoutePage &page) -> std::unique_ptr<QObject> {
            if (!registered<MessengerBloc>(src->registry))
                return nullptr;
            auto owner = std::make_unique<QObject>();
            ConversationsEnvironment env = conversationsEnvironment(src, owner.get());
            QPointer<RoutePage> self(&page);
            // Added here and not in conversationsEnvironment(), because it closes this very page
            // and the environment knows no page. The conversation list and the topics page leave
            // `pop` unset.
            env.pop = [self] {
                if (self)
                    self->close();
            };
            std::unique_ptr<QObject> model = make(std::move(env), page.arguments());
            for (QObject *child : owner->children())
                child->setParent(model.get());
            return model;
        };
    };
    factories.insert(QStringLiteral("ContactRequestsScreen"),
                     discovery([](ConversationsEnvironment env, const QVariantMap &args) {
                         // A missing or unreadable initialTab gives 0, since toInt() returns 0
                         // when it cannot convert.
                         return std::make_unique<ContactRequestsViewModel>(
                             std::move(env), args.value(QStringLiteral("initialTab")).toInt());
                     }));
    factories.insert(QStringLiteral("UserSearchScreen"),
                     discovery([](ConversationsEnvironment env, const QVariantMap &) {
                         return std::make_unique<UserSearchViewModel>(std::move(env));
                     }));
    factories.insert(QStringLiteral("CreateGroupScreen"),
                     discovery([](ConversationsEnvironment env, const QVariantMap &) {
                         return std::make_unique<CreateGroupViewModel>(std::move(env));
                     }));
    factories.insert(QStringLiteral("AddGroupMembersScreen"),
                     discovery([](ConversationsEnvironment env, const QVariantMap &args) {
                         return std::make_unique<AddGroupMembersViewModel>(
                             std::move(env), args.value(QStringLiteral("conversationId")).toString());
                     }));
    addCallHistoryFactories(factories, src);
    factories.insert(QStringLiteral("ProfileSectionsScreen"), profileSectionsScreenFactory(src));
    // The channel directory and the share target.
    factories.insert(QStringLiteral("ChannelDirectoryScreen"),
                     discovery([](ConversationsEnvironment env, const QVariantMap &) {
                         return std::make_unique<ChannelDirectoryViewModel>(std::move(env));
                     }));
    factories.insert(QStringLiteral("ShareTargetScreen"),
                     discovery([](ConversationsEnvironment env, const QVariantMap &args) {
                         // Without a files argument the list is empty and the page still opens.
                         // Startup::openPendingShare() is one way here; it sends the shared files
                         // along with the location.
                         return std::make_unique<ShareTargetViewModel>(
                             std::move(env), args.value(QStringLiteral("files")).toList());
                     }));
    factories.insert(QStringLiteral("AssistantScreen"), assistantScreenFactory(src));
    // The agent shell: runs through the registered agent client, a conversation per page.
    factories.insert(QStringLiteral("AgentShellHomeScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         AgentClient *agent = registered<AgentClient>(src->registry);
                         if (!agent)
                             return nullptr;
                         AgentShellViewModel::Deps d;
                         // The conversation's id is optional and is passed through as it comes.
                         // The agent client does not keep the page's state for it: the view-model
                         // holds the id and gives it with each goal, so two open pages do not mix
                         // their conversations.
                         d.run = [agent](QString goal, std::optional<QString> id) {
                             return agent->runAgent(std::move(goal), std::move(id));
                         };
                         d.permission =
                             registered<captured::NotificationPermissionService>(src->registry);
                         d.lifecycle = &src->lifecycle;
                         d.go = goOn(src->router());
                         return std::make_unique<AgentShellViewModel>(std::move(d));
                     });
    return factories;
}

} // namespace orvel
