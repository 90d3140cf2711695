/*
 * Assembles the assistant screen out of the services in the registry. Startup rows register the
 * storage and API objects; the screen factory later gathers them, turns them into callbacks and
 * hands the lot to AssistantScreenViewModel. Only a missing DioClient prevents the view model from
 * being made, while several other services are optional and leave their callback unset or their
 * pointer null. Tool calls take a separate path: assistantToolServices supplies the lookups from
 * which makeTools builds an executor behind ExecutorToolRunner.
 */
#include "features/assistant/assistant_module.h"

#include "core/api/dio_client.h"
#include "core/audio/pcm_audio.h"
#include "core/media/call_audio_channel.h"
#include "core/modules/app_scope.h"
#include "core/modules/service_registry.h"
#include "core/notifications/captured/notification_store.h"
#include "core/realtime_voice/realtime_voice_client.h"
#include "core/router/router.h"
#include "core/services/call_state_service.h"
#include "core/services/secure_storage_service.h"
#include "core/services/update_check_service.h"
#include "core/services/wake_word_service.h"
#include "core/storage/box_store.h"
#include "core/utils/private_temp_dir.h"
#include "features/agent_shell/data/agent_client.h"
#include "features/assistant/data/assistant_chat_api.h"
#include "features/assistant/data/assistant_draft_storage.h"
#include "features/assistant/data/assistant_instructions_repository.h"
#include "features/assistant/data/assistant_prompt_source.h"
#include "features/assistant/data/messenger_bloc_state_access.h"
#include "features/assistant/domain/tools/assistant_tools_executor.h"
#include "features/assistant/domain/tools/call_room_chat_access.h"
#include "features/assistant/presentation/screen/assistant_screen_view_model.h"
#include "features/assistant/presentation/screen/assistant_screens.h"
#include "features/billing/data/voice_billing_bridge.h"
#include "features/billing/domain/billing_repository.h"
#include "features/mail/domain/mail_entities.h"
#include "features/mail/presentation/mail_attachment_files.h"
#include "features/messenger/data/messenger_remote_data_source.h"
#include "features/messenger/domain/messenger_repository.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"
#include "features/shared/module_wiring.h"
#include "features/voice/data/room_chat_api.h"
#include "features/voice_enrollment/data/voice_enrollment.h"
#include "l10n/localization.h"

#include <QFileInfo>
#include <QMediaDevices>

namespace orvel {

namespace {

// The assistant: the voice session over the realtime proxy, its text chat and the one tool
// executor both use.

class ExecutorToolRunner final : public AssistantToolRunner
{
public:
    // Takes sole ownership of the executor, so it lives exactly as long as the runner that
    // forwards to it.
    explicit ExecutorToolRunner(std::unique_ptr<AssistantToolsExecutor> executor)
        : m_executor(std::move(executor))
    {
    }
    QCoro::Task<QString> execute(QString name, Json args, ToolTurn turn,
                                 QString answerId) override
    {
        // Passes on the executor's own task without awaiting it, so the runner has to stay alive
        // until that task ends.
        return m_executor->execute(std::move(name), std::move(args), turn, std::move(answerId));
    }
    std::optional<QString> conversationLabel(const QString &id) const override
    {
        return m_executor->conversationLabel(id);
    }

private:
    std::unique_ptr<AssistantToolsExecutor> m_executor;
};

// A coroutine, so a missing client surfaces when the task is awaited. The guard and the path are
// taken by value and live in its frame.
QCoro::Task<Json> uploadAttachment(QPointer<DioClient> dio, QString path)
{
    if (!dio)
        throw std::runtime_error("no client");
    MultipartForm form;
    MultipartPart part;
    part.name = QStringLiteral("file");
    // Only the last part of the path is sent as the name: "/tmp/a/scan.pdf" becomes "scan.pdf".
    part.fileName = QFileInfo(path).fileName();
    part.contentType = "application/octet-stream";
    // The part carries the path and not the bytes, so the file must still exist when the upload
    // reads it.
    part.filePath = path;
    form.parts.append(part);
    // The decoder returns the JSON unchanged, leaving its interpretation to the caller.
    co_return co_await dio->uploadFile<Json>(std::move(form), [](const Json &j) { return j; });
}

ViewModelFactory assistantScreenFactory(const std::shared_ptr<ViewModelSources> &src)
{
    // The factory shares ownership of src. The callbacks below mostly hold references or pointers
    // to the registry and clock reached through it, so those must outlive the view model.
    return [src](RoutePage &) -> std::unique_ptr<QObject> {
        ServiceRegistry &registry = src->registry;
        DioClient *dio = registered<DioClient>(registry);
        if (!dio)
            return nullptr;
        AssistantScreenViewDeps d;
        // An alias into d, so everything set through v travels with d when it is moved at the end.
        AssistantScreenDeps &v = d.session;
        v.accessToken = accessTokenOf(src);
        v.proxyBase = voiceProxyBase(registry);
        // Turns null when the client is destroyed, which lets the callbacks below throw instead of
        // using a dead object.
        QPointer<DioClient> client(dio);
        // A plain function that returns the client's task, not a coroutine. A missing client
        // therefore throws at the call itself, and the captures need not outlive the call.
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
        // Left unset when no bridge is registered, so the session must test it before calling.
        if (registry.isRegistered<VoiceBillingBridge>())
            v.makeBilling = [&registry] { return registry.create<VoiceBillingBridge>(); };
        v.makeConnection = [&registry] { return registry.create<RealtimeVoiceConnection>(); };
        // Static because the session gets only a plain pointer: the fallback devices outlive every
        // screen and are shared by them. A registered implementation takes precedence.
        static QtVoiceAudioDevices machineAudio;
        VoiceAudioDevices *audio = registered<VoiceAudioDevices>(registry);
        v.audioDevices = audio ? audio : &machineAudio;
        // A microphone plugged in while the session runs without one is taken up.
        v.watchInputs = [](QObject *context, std::function<void()> fn) {
            // The signal needs a living QMediaDevices. Making context its parent frees the watcher
            // together with the object that asked for it.
            auto *devices = new QMediaDevices(context);
            return QObject::connect(devices, &QMediaDevices::audioInputsChanged, context,
                                    std::move(fn));
        };
        v.currentUserId = [&registry]() -> std::optional<QString> {
            // Checked on each call, so a messenger registered after the screen was made is still
            // found. No messenger means no user id.
            if (!registry.isRegistered<MessengerBloc>())
                return std::nullopt;
            return MessengerBlocStateAccess::of(registry.get<MessengerBloc>()).currentUserId();
        };
        v.wakeWordPause = [] { WakeWordService::instance().pause(); };
        v.wakeWordResume = [] { WakeWordService::instance().resume(); };
        if (registry.isRegistered<VoiceEnrollmentBloc>())
            d.makeEnrollment = [&registry] { return registry.create<VoiceEnrollmentBloc>(); };
        v.callAudio = registered<CallAudioChannel>(registry);
        v.clock = &src->clock;
        // Without a messenger source the subscription, the call invite and the file message all
        // stay unset.
        if (auto *realtime = registered<MessengerRemoteDataSource>(registry)) {
            QPointer<MessengerRemoteDataSource> guard(realtime);
            v.subscribeMessages = [guard](QObject *context,
                                          std::function<void(const MessageEntity &)> fn) {
                // If the source has gone, the caller gets an empty connection, which tests as
                // false.
                return guard ? QObject::connect(guard.data(),
                                                &MessengerRemoteDataSource::messageStream,
                                                context, std::move(fn))
                             : QMetaObject::Connection();
            };
            v.sendCallInvite = [guard](const QString &conversationId, const QString &roomName) {
                // An invite is dropped silently once the source is gone, unlike the file message
                // below, which throws so that its sender learns of it.
                if (guard)
                    guard->sendCallInvite(conversationId, roomName);
            };
            d.messenger = realtime;
            d.sendFileMessage = [guard](const QString &conversationId, const QString &content,
                                        const SendMessageOptions &options) {
                if (!guard)
                    throw std::runtime_error("no messenger");
                guard->sendMessage(conversationId, content, options);
            };
        }
        v.pushRoute = pushOn(src->router());
        // Guards against the application scope going away first: the language then falls back to
        // "ru", and theme or locale changes do nothing.
        AppScopePointer scope(src->scope());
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
        // Needs v.languageCode, which is why that callback is set further up. The refresh is
        // started here so that the service's text has a chance to arrive before the first prompt
        // is asked for.
        prompts->refresh(v.languageCode());
        // The closure shares ownership of the prompt source, which keeps it alive after the
        // factory returns.
        v.systemPrompt = [prompts](const QString &code, bool chosen,
                                   const std::optional<QString> &name) {
            return prompts->prompt(code, chosen, name);
        };
        // The texts are looked up when the notice is shown, so they follow the language current at
        // that moment.
        v.terminationNotice = [](bool noFunds) {
            const AppLocalizations &t = Localization::instance().current();
            return noFunds ? t.billingSessionTerminatedNoFunds()
                           : t.billingSessionTerminatedGeneric();
        };
        v.tempDir = privateTempDir();
        AssistantToolServices services = assistantToolServices(registry);
        // Each call makes a new executor with its own hooks, but the captured services are copied,
        // and the copies share one room chat. The clock is captured as a pointer because the local
        // variable is gone by the time this runs.
        d.makeTools = [services, clock](AssistantSessionHooks hooks,
                                        std::function<void(const AssistantAction &)> onAction)
            -> std::unique_ptr<AssistantToolRunner> {
            return std::make_unique<ExecutorToolRunner>(std::make_unique<AssistantToolsExecutor>(
                std::move(hooks), std::move(onAction), services, *clock));
        };
        // Null when no chat API is registered, and likewise for the drafts below.
        d.chatApi = registered<AssistantChatApi>(registry);
        d.drafts = registered<AssistantDraftStorage>(registry);
        d.uploadFile = [client](QString path) { return uploadAttachment(client, std::move(path)); };
        d.filesRoot = privateTempRoot();
        // Set only when there is a mail repository. It is held by plain pointer, with no guard, so
        // the repository must outlive the view model.
        if (IMailRepository *mail = registered<IMailRepository>(registry))
            d.mailUnread = [mail]() { return mail->getUnreadCount(); };
        d.push = pushWithExtraOn(src->router());
        return std::make_unique<AssistantScreenViewModel>(std::move(d));
    };
}

void addViewModels(ViewModelFactories &factories, const SharedViewModelSources &src)
{
    factories.insert(QStringLiteral("AssistantScreen"), assistantScreenFactory(src));
}

void addServices(StartupRows &rows)
{
    rows.push_back({.row = 9, .run = [](StartupContext &c) {
                        // Asks for both boxes by name in a row of their own. Rows 10 and 16 take
                        // references to the same two, so a changed name has to change there as
                        // well.
                        c.env.boxes.box(QStringLiteral("assistant_draft"));
                        c.env.boxes.box(QStringLiteral("assistant_instructions"));
                    }});
    rows.push_back({.row = 10, .run = [](StartupContext &c) {
                        ServiceRegistry &sl = c.registry;
                        Box &instructions = c.env.boxes.box(QStringLiteral("assistant_instructions"));
                        Clock &clock = c.env.clock;
                        // The box and the clock are captured by reference and used whenever the
                        // repository gets built, so they must outlive this row. DioClient is
                        // resolved inside the closure, which spares this row from depending on it.
                        lazy<AssistantInstructionsRepository>(sl, [&sl, &instructions, &clock] {
                            return std::make_unique<AssistantInstructionsRepository>(
                                sl.get<DioClient>(), instructions, clock);
                        });
                    }});
    rows.push_back({.row = 16, .run = [](StartupContext &c) {
                        Box &draft = c.env.boxes.box(QStringLiteral("assistant_draft"));
                        // Only the box is captured, not the startup context, whose lifetime need
                        // not extend to the first use.
                        lazy<AssistantDraftStorage>(c.registry, [&draft] {
                            return std::make_unique<AssistantDraftStorage>(draft);
                        });
                    }});
    rows.push_back(lazyRow<AssistantChatApi>(85, BuiltFrom<DioClient>{}));
}

} // namespace

// The lambdas set here keep a reference to the registry, so it must outlive the returned struct
// and every copy of it.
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
        // Asking first lets a tool receive null when there is no messenger, where get would be
        // called for an unregistered type.
        if (!sl.isRegistered<MessengerBloc>())
            return nullptr;
        return &MessengerBlocStateAccess::of(sl.get<MessengerBloc>());
    };
    // The room chat of the active call line, built on first use over the call state and the
    // configured client; shared by the copies of these lookups.
    auto roomChat = std::make_shared<std::unique_ptr<CallRoomChatAccess>>();
    // The shared pointer owns a slot that starts empty. Copying this function copies the pointer
    // and not the slot, so whichever copy runs first fills it for all of them.
    s.roomChat = [&sl, roomChat]() -> RoomChatAccess * {
        if (!*roomChat) {
            // Both services are needed. If either is absent the slot stays empty and the next call
            // tries again; once it is filled, the registry is no longer consulted.
            if (!sl.isRegistered<CallStateService>() || !sl.isRegistered<RoomChatApi>())
                return nullptr;
            *roomChat = std::make_unique<CallRoomChatAccess>(sl.get<CallStateService>(),
                                                             sl.get<RoomChatApi>());
        }
        // The slot keeps ownership, so the pointer is valid only while some copy of this function
        // exists.
        return roomChat->get();
    };
    return s;
}

const FeatureModule &assistantModule()
{
    // Made on the first call and kept for the rest of the program, so callers may hold on to the
    // reference.
    static const FeatureModule module{
        .name = QStringLiteral("assistant"),
        .screens = {&assistantScreens()},
        .viewModels = addViewModels,
        .services = addServices,
    };
    return module;
}

} // namespace orvel
