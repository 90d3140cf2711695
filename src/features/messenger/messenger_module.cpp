/*
 * Joins the messenger to the app: it registers services, makes the view-models of its screens and
 * adds steps for start, sign-out and shutdown, all gathered in the one FeatureModule at the end.
 * Startup rows put services into the registry, many of them lazily, so that building the messenger
 * later pulls in what it needs. The view-model factories share the sources and look services up
 * when a page is made. Conversation pages get their reach of the client from one environment
 * builder, whose QObjects belong to an owner passed in. Many callbacks hold a QPointer and do
 * nothing, or throw, once their target is gone.
 */
#include "features/messenger/messenger_module.h"

#include "core/api/auth_interceptor.h"
#include "core/api/dio_client.h"
#include "core/api/endpoint_service.h"
#include "core/media/media_room.h"
#include "core/modules/app_scope.h"
#include "core/modules/service_registry.h"
#include "core/platform/adapters/app_lifecycle.h"
#include "core/router/router.h"
#include "core/services/call_state_service.h"
#include "core/services/secure_storage_service.h"
#include "core/services/sign_out_cleanup.h"
#include "core/services/wallpaper_service.h"
#include "core/storage/box_store.h"
#include "core/storage/cache_service.h"
#include "core/url_scheme/share_service.h"
#include "core/utils/logging.h"
#include "core/utils/run_detached.h"
#include "features/billing/data/billing_socket_listener.h"
#include "features/mesh/data/contact_key_store.h"
#include "features/mesh/data/device_key_sync.h"
#include "features/mesh/data/mesh_messaging_service.h"
#include "features/mesh/data/mesh_status.h"
#include "features/mesh/data/mesh_transport.h"
#include "features/mesh/data/protocol/peer_id.h"
#include "features/messenger/data/hive_favorites_migration_service.h"
#include "features/messenger/data/mesh_messenger_adapter.h"
#include "features/messenger/data/messenger_cache_service.h"
#include "features/messenger/data/messenger_remote_data_source.h"
#include "features/messenger/data/messenger_repository_impl.h"
#include "features/messenger/data/messenger_small_stores.h"
#include "features/messenger/data/pending_mesh_send_queue.h"
#include "features/messenger/data/pending_message_service.h"
#include "features/messenger/data/socket_token_source.h"
#include "features/messenger/domain/messenger_repository.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"
#include "features/messenger/presentation/bloc/messenger_platform_adapters.h"
#include "features/messenger/presentation/chat_room/chat_room_controller.h"
#include "features/messenger/presentation/chat_room/chat_room_screens.h"
#include "features/messenger/presentation/chat_room/chat_room_wiring.h"
#include "features/messenger/presentation/chat_room/pinned_messages_controller.h"
#include "features/messenger/presentation/conversations/channel_directory_view_model.h"
#include "features/messenger/presentation/conversations/conversations_screens.h"
#include "features/messenger/presentation/conversations/conversations_view_model.h"
#include "features/messenger/presentation/conversations/discovery_view_models.h"
#include "features/messenger/presentation/conversations/share_target_view_model.h"
#include "features/messenger/presentation/conversations/topics_list_view_model.h"
#include "features/messenger/presentation/messenger_store.h"
#include "features/profile/presentation/profile_bloc.h"

namespace orvel {

namespace {

// The mesh keys of a chat's other user, through the key sync registered then.
QCoro::Task<> contactKeysFrom(ServiceRegistry &registry, QString userId)
{
    // userId is taken by value, so it lives in the coroutine until the fetch ends. The registry is
    // only a reference and must outlive the task.
    co_await registry.get<DeviceKeySyncService>().fetchContactKeys(userId);
}

// Declared ahead because the two functions need each other: the topics factory builds an
// environment, and the environment's pushPage hands out the topics factory.
ConversationsEnvironment conversationsEnvironment(const std::shared_ptr<ViewModelSources> &src,
                                                  QObject *owner);

// A group's topics page, pushed in place by the conversation list.
ViewModelFactory topicsListFactory(const std::shared_ptr<ViewModelSources> &src)
{
    // The shared pointer is captured by value, so the sources live as long as the factory does.
    return [src](RoutePage &page) -> std::unique_ptr<QObject> {
        if (!registered<MessengerBloc>(src->registry))
            return nullptr;
        // The port and the other parts need a parent before the view-model exists, so a temporary
        // owner holds them. It dies when this lambda returns, so adoptingParts has to take its
        // children over by then. If making the view-model throws, the owner deletes them.
        auto owner = std::make_unique<QObject>();
        ConversationsEnvironment env = conversationsEnvironment(src, owner.get());
        const QVariantMap args = page.arguments();
        return adoptingParts(std::make_unique<TopicsListViewModel>(
            std::move(env), args.value(QStringLiteral("conversationId")).toString(),
            args.value(QStringLiteral("conversationName")).toString()), *owner);
    };
}

QCoro::Task<> pushAwaitThrough(QPointer<Router> router, QString location, QVariantMap extra)
{
    // A free coroutine and not a lambda: its parameters are kept in the coroutine itself, while a
    // lambda's captures live only as long as the lambda. Without a router the task ends at once.
    if (router)
        co_await router->push(std::move(location), QVariant(std::move(extra)));
}

// What the conversation screens reach of the client. The port and the informer flag belong
// to `owner` (the list's view-model).
ConversationsEnvironment conversationsEnvironment(const std::shared_ptr<ViewModelSources> &src,
                                                  QObject *owner)
{
    ServiceRegistry &registry = src->registry;
    ConversationsEnvironment env;
    // Each caller in this module checks that the messenger is registered before it builds an
    // environment, so their pages do get a port.
    if (MessengerBloc *bloc = registered<MessengerBloc>(registry))
        env.port = new MessengerBlocPort(*bloc, owner);
    env.clock = &src->clock;
    EndpointService *endpoints = registered<EndpointService>(registry);
    QPointer<EndpointService> endpointGuard(endpoints);
    // Asked for at each call and not stored, so a page already open follows a later change of the
    // base address.
    env.apiBase = [endpointGuard] { return endpointGuard ? endpointGuard->baseUrl() : QString(); };
    // Without an HTTP client these functions stay unset. They hold it by plain pointer, so the
    // client must outlive the pages that use them.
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
    // boxes is itself a function that may be empty, and calling an empty std::function would
    // throw.
    env.boxes = src->boxes ? src->boxes() : nullptr;
    // Without an app scope, the informer flag and the profile request stay unset. With one, the
    // flag becomes a child of owner and goes with the view-model.
    if (AppScope *scope = src->scope()) {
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
        // The topics page may be named without a factory, and gets its own here. A factory the
        // caller passes is kept, and any other screen without one is pushed as it is.
        if (!viewModel && screen == u"TopicsListScreen")
            viewModel = topicsListFactory(src);
        // Drops the page's result, as nobody waits for it here. The lambda captures nothing and
        // takes the task as a parameter, so the coroutine stays valid after run itself is gone.
        auto run = [](QCoro::Task<QVariant> pushed) -> QCoro::Task<> { co_await std::move(pushed); };
        runDetached(run(router->pushPage(PageSpec{screen, arguments, {}, std::move(viewModel)},
                                         src->component(screen),
                                         Router::PageTarget::NearestNavigator)),
                    QStringLiteral("[conversations] page"));
    };
    if (DioClient *dio = registered<DioClient>(registry))
        env.del = [dio](QString path) { return dio->del(path); };
    if (MessengerRemoteDataSource *remote = registered<MessengerRemoteDataSource>(registry)) {
        // A child of owner, so it ends with the view-model, and Qt then removes both connections.
        // The data source outlives single pages and would otherwise keep serving closed ones.
        auto *events = new TopicEvents(owner);
        QObject::connect(remote, &MessengerRemoteDataSource::messageStream, events,
                         &TopicEvents::message);
        QObject::connect(remote, &MessengerRemoteDataSource::topicUpdatedStream, events,
                         &TopicEvents::topicUpdated);
        env.topicEvents = events;
        QPointer<MessengerRemoteDataSource> guard(remote);
        env.listChannels = [guard](QString query) -> QCoro::Task<QList<ChannelSummary>> {
            // An empty list would look like a directory without channels, so a data source that is
            // gone is reported as an error. The guard is read only before the await.
            if (!guard)
                throw std::runtime_error("the messenger is gone");
            co_return co_await guard->listChannels(std::move(query));
        };
        env.subscribeToChannel = [guard](QString channelId) -> QCoro::Task<> {
            // Thrown for the same reason: a plain return would look like a subscription that
            // worked.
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
    env.popRoot = [router] {
        // False tells the caller that no page was popped, either because the router is gone or
        // because there is nothing to go back to.
        if (!router || !router->canPop())
            return false;
        router->pop();
        return true;
    };
    env.later = [router](std::function<void()> fn) {
        // Queued, so fn runs on a later turn of the router's event loop and not inside the current
        // call. Qt drops it if the router is deleted first.
        if (router)
            QMetaObject::invokeMethod(router, std::move(fn), Qt::QueuedConnection);
    };
    return env;
}

// The chat room's way back, its pinned list page and what its calls and badge read.
std::function<void()> chatRoomPop(QPointer<Router> router)
{
    return [router] {
        // Without the canPop test a room that is the first page would ask the router to pop with
        // nothing beneath it.
        if (router && router->canPop())
            router->pop();
    };
}

std::function<QCoro::Task<QVariant>(QString, bool)>
chatRoomPinnedList(const std::shared_ptr<ViewModelSources> &src)
{
    return [src](QString conversationId, bool canUnpin) -> QCoro::Task<QVariant> {
        PageSpec spec;
        spec.screen = QStringLiteral("PinnedMessagesScreen");
        // The id and the flag are copied into this factory, which the page spec carries away, so
        // it does not lean on the arguments of the coroutine around it.
        spec.viewModel = [src, conversationId, canUnpin](RoutePage &page) -> std::unique_ptr<QObject> {
            ServiceRegistry &registry = src->registry;
            IMessengerRepository *repository = registered<IMessengerRepository>(registry);
            MessengerBloc *messenger = registered<MessengerBloc>(registry);
            // Both are needed: the repository fetches the list and the messenger takes the events.
            // Without either one no view-model is made.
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
            // The choice travels back through the page: it closes with the message id, and the
            // room awaits the QVariant of the pushed page.
            d.choose = [self](const QString &messageId) {
                if (self)
                    self->close(messageId);
            };
            auto model = std::make_unique<PinnedMessagesController>(std::move(d));
            // Started only after all the dependencies have been moved in, since loading needs
            // fetch.
            model->load();
            return model;
        };
        // Taken before spec is moved. Written as two arguments of one call, the move could come
        // first and leave spec.screen empty.
        const QUrl component = src->component(spec.screen);
        QCoro::Task<QVariant> pushed = src->router().pushPage(std::move(spec), component);
        // Every use of src comes before this await. The captures belong to the lambda and not to
        // the coroutine, so nothing after the suspension may touch them.
        co_return co_await std::move(pushed);
    };
}

std::function<std::optional<QString>()> chatRoomUserId(const std::shared_ptr<ViewModelSources> &src)
{
    return [src]() -> std::optional<QString> {
        // The storage is asked for at each call, so the answer follows the account stored at that
        // moment. No storage gives no id.
        SecureStorageService *storage = src->secureStorage();
        return storage ? storage->getUserId() : std::nullopt;
    };
}

std::function<bool(const QString &)> chatRoomMeshVisible(ServiceRegistry &registry)
{
    // Looked up once, when the room is made: if the status holder is not registered by then, this
    // room's function answers false for good. The map itself is read at each call, and a user it
    // does not list counts as not visible.
    MeshStatusBloc *mesh = registered<MeshStatusBloc>(registry);
    QPointer<MeshStatusBloc> guard(mesh);
    return [guard](const QString &userId) {
        return guard && guard->visibilityByContactUserId().value(userId, false);
    };
}

void addViewModels(ViewModelFactories &factories, const SharedViewModelSources &src)
{
    // The chat room: one controller per room over the registry's messenger.
    factories.insert(QStringLiteral("ChatRoomScreen"), [src](RoutePage &page) -> std::unique_ptr<QObject> {
        ServiceRegistry &registry = src->registry;
        MessengerBloc *messenger = registered<MessengerBloc>(registry);
        MessengerRemoteDataSource *realtime = registered<MessengerRemoteDataSource>(registry);
        DioClient *dio = registered<DioClient>(registry);
        // The controller takes these three by reference, so a room cannot be made without them.
        // The other services are passed as pointers or set further down only when they are
        // present.
        if (!messenger || !realtime || !dio)
            return nullptr;
        QPointer<Router> router(&src->router());
        // The values go by position, so their order has to follow the declaration of
        // ChatRoomServices. A field put in between there must be put in here too.
        ChatRoomServices services{*messenger, *realtime, *dio, src->clock, &src->lifecycle,
                             registered<MessageDraftService>(registry), &WallpaperService::instance(),
                             [router](const QString &location, const QVariantMap &extra) {
                                 // Empty extras go as an invalid QVariant and not as an empty map,
                                 // so the route can tell that none were given.
                                 if (router)
                                     router->pushLocation(location, extra.isEmpty() ? QVariant()
                                                                                    : QVariant(extra));
                             },
                             chatRoomPop(router), chatRoomPinnedList(src),
                             [] { return int(CallStateService::instance().allLines().size()); },
                             chatRoomUserId(src), chatRoomMeshVisible(registry),
                             registered<MeshStatusBloc>(registry)};
        // The first candidate is taken as the primary one, whichever endpoint is in use. The
        // emptiness test is needed because first() must not be called on an empty list.
        if (EndpointService *endpoints = registered<EndpointService>(registry);
            endpoints && !endpoints->candidates().isEmpty())
            services.primaryApiBase = EndpointConfig::normalize(endpoints->candidates().first());
        services.rooms = registered<RoomClient>(registry);
        if (EndpointService *endpoints = registered<EndpointService>(registry)) {
            // Asked again at each use, like the conversation list's base address, so media links
            // follow a change of endpoint while the room is open.
            QPointer<EndpointService> guard(endpoints);
            services.mediaBaseUrl = [guard] { return guard ? guard->mediaBaseUrl() : QString(); };
        }
        // Set only when key sync is registered as the room is made, so an unset function means
        // there is none. The service itself is fetched from the registry at each call.
        if (registered<DeviceKeySyncService>(registry))
            services.fetchContactKeys = [reg = &registry](QString userId) {
                return contactKeysFrom(*reg, std::move(userId));
            };
        // Full-screen picture and video viewers over the whole window.
        services.pushPage = [router, src](const QString &screen, const QVariantMap &arguments,
                                     ViewModelFactory viewModel) {
            if (!router)
                return;
            auto run = [](QCoro::Task<QVariant> pushed) -> QCoro::Task<> { co_await std::move(pushed); };
            // No page target is given here, while the conversation list's pages ask for the
            // nearest navigator.
            runDetached(run(router->pushPage(PageSpec{screen, arguments, {}, std::move(viewModel)},
                                             src->component(screen))),
                        QStringLiteral("[ChatRoom] viewer"));
        };
        return makeChatRoomController(std::move(services), page.arguments());
    });
    // The conversation list; its archived page is made by the list itself.
    factories.insert(QStringLiteral("ConversationsScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         // Tested before anything is built, because the environment below would
                         // otherwise lack its port.
                         if (!registered<MessengerBloc>(src->registry))
                             return nullptr;
                         auto owner = std::make_unique<QObject>();
                         ConversationsEnvironment env = conversationsEnvironment(src, owner.get());
                         return adoptingParts(
                             std::make_unique<ConversationsViewModel>(std::move(env)), *owner);
                     });
    // The pages the list's new-chat sheet and the group settings open.
    const auto discovery = [src](auto make) {
        // make is the one part that differs between these pages: it gets the finished environment
        // and the page's arguments and returns the view-model. The messenger check, the temporary
        // owner and the way back are the same for all of them.
        return [src, make](RoutePage &page) -> std::unique_ptr<QObject> {
            if (!registered<MessengerBloc>(src->registry))
                return nullptr;
            auto owner = std::make_unique<QObject>();
            ConversationsEnvironment env = conversationsEnvironment(src, owner.get());
            QPointer<RoutePage> self(&page);
            // Closes this very page and not whatever page is on top. The guard covers a view-model
            // callback that comes after the page is gone.
            env.pop = [self] {
                if (self)
                    self->close();
            };
            return adoptingParts(make(std::move(env), page.arguments()), *owner);
        };
    };
    factories.insert(QStringLiteral("ContactRequestsScreen"),
                     discovery([](ConversationsEnvironment env, const QVariantMap &args) {
                         // An absent "initialTab" gives an invalid QVariant, whose toInt is 0, so
                         // the first tab index is the default.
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
    // The channel directory and the share target.
    factories.insert(QStringLiteral("ChannelDirectoryScreen"),
                     discovery([](ConversationsEnvironment env, const QVariantMap &) {
                         return std::make_unique<ChannelDirectoryViewModel>(std::move(env));
                     }));
    factories.insert(QStringLiteral("ShareTargetScreen"),
                     discovery([](ConversationsEnvironment env, const QVariantMap &args) {
                         // Without "files" the view-model gets an empty list.
                         return std::make_unique<ShareTargetViewModel>(
                             std::move(env), args.value(QStringLiteral("files")).toList());
                     }));
}

// The signed-in user's id as the messenger's state holder has it; until that state holder
// carries one (or while it is not made), the stored "user_id" stands in. None when it
// cannot be read.
std::function<std::optional<QString>()> currentUserIdOf(ServiceRegistry &sl)
{
    return [&sl]() -> std::optional<QString> {
        try {
            // isBuilt is asked first because get would build the messenger. That needs the
            // repository, which is itself given this function, so an id asked for during the
            // building would run in a circle.
            if (sl.isBuilt<MessengerBloc>()) {
                if (const std::optional<QString> id = sl.get<MessengerBloc>().currentUserId())
                    return id;
            }
            return sl.get<SecureStorageService>().read(SecureStorageService::kUserId);
        } catch (const std::exception &) {
            return std::nullopt;
        }
    };
}

QCoro::Task<> sendOverMesh(MeshMessagingService &service, Json envelope, QByteArray device)
{
    // Both are locals of the coroutine, so they live until the awaited send has ended, even if
    // sendEnvelope takes them by reference.
    const mesh::Envelope parsed = mesh::Envelope::fromJson(envelope);
    const mesh::PeerId to(device);
    co_await service.sendEnvelope(parsed, to);
}

QCoro::Task<> openMessengerCache(StartupContext &c)
{
    // Awaited before the service is made, so the registry never offers a cache whose boxes are
    // still being prepared.
    co_await MessengerCacheService::init(c.env.boxes);
    c.registry.registerSingleton(std::make_unique<MessengerCacheService>(c.env.boxes));
}

QCoro::Task<> openMessageDrafts(StartupContext &c)
{
    // Held here until init has finished and registered only then: a service in the registry is one
    // that has loaded. If init throws, the object is freed and nothing is registered.
    auto drafts = std::make_unique<MessageDraftService>(c.env.boxes);
    co_await drafts->init();
    c.registry.registerSingleton(std::move(drafts));
}

QCoro::Task<> openPendingMessages(StartupContext &c)
{
    // The same order as for the drafts: init first, then the registry.
    auto pendingMessages = std::make_unique<PendingMessageService>(c.env.boxes);
    co_await pendingMessages->init();
    c.registry.registerSingleton(std::move(pendingMessages));
}

// The realtime connection renews its token through the HTTP stack's one renewal; the
// source lives with the HTTP client, which outlives the data source.
struct TokenSourceHolder : QObject
{
    // The QObject around the source is there for its parent: deleting the parent deletes the
    // holder and the source in it.
    TokenSourceHolder(SecureStorageService &s, AuthInterceptor &a, QObject *parent)
        : QObject(parent), source(s, a)
    {
    }
    StoredSocketTokenSource source;
};

void addServices(StartupRows &rows)
{
    // A row with wait holds a coroutine, and one with run a plain function that returns when its
    // registrations are made.
    rows.push_back({.row = 5, .wait = openMessengerCache});
    rows.push_back({.row = 7, .run = [](StartupContext &c) {
                        BoxStore &boxes = c.env.boxes;
                        // The box is asked for during startup and the result dropped, so the store
                        // has been asked for it before the lazy maker first runs.
                        boxes.box(SyncCursorStorage::kBoxName);
                        // The maker runs later than this row, so it captures the box store and not
                        // the startup context c.
                        lazy<SyncCursorStorage>(c.registry, [&boxes] {
                            return std::make_unique<SyncCursorStorage>(boxes);
                        });
                    }});
    rows.push_back({.row = 11, .run = [](StartupContext &c) {
                        BoxStore &boxes = c.env.boxes;
                        boxes.box(SavedConversationIdCache::kBoxName);
                        lazy<SavedConversationIdCache>(c.registry, [&boxes] {
                            return std::make_unique<SavedConversationIdCache>(boxes);
                        });
                    }});
    rows.push_back({.row = 15, .wait = openMessageDrafts});
    rows.push_back({.row = 17, .wait = openPendingMessages});
    rows.push_back({.row = 34, .run = [](StartupContext &c) {
        ServiceRegistry &sl = c.registry;
        // currentUserIdOf only makes a function here. The id is looked up when the adapter calls
        // it, so a sign-in after this row is seen.
        lazy<MeshMessengerAdapter>(sl, [&sl, currentUserId = currentUserIdOf(sl)] {
            MeshMessagingService &mesh = sl.get<MeshMessagingService>();
            // This lookup and the next answer every key with nothing, so the adapter learns no
            // user key and no contact through them.
            const auto noUserKey = [](const QByteArray &) -> std::optional<QByteArray> {
                return std::nullopt;
            };
            const auto noContact = [](const QByteArray &) -> std::optional<QString> {
                return std::nullopt;
            };
            // A mesh text is taken only from a known member of a conversation this device has.
            const auto isMember = [&sl](const QString &conversationId,
                                        const QString &contactUserId) {
                // The cache is read at each question, so a member added after the adapter was made
                // counts. A conversation that is not cached gives false, the same as an unknown
                // contact.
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
    }});
    rows.push_back({.row = 50, .run = [](StartupContext &c) {
        ServiceRegistry &sl = c.registry;
        Clock &clock = c.env.clock;
        // Fetched while the row runs and not lazily, as are the secure storage and the HTTP client
        // below. All three must be registered before this row, and c.tokenRenewal must be set
        // because it is dereferenced.
        EndpointService &endpoints = sl.get<EndpointService>();
        // The HTTP client is the parent and so the owner, which is why the maker below can capture
        // a plain pointer.
        auto *socketTokens = new TokenSourceHolder(sl.get<SecureStorageService>(),
                                                   *c.tokenRenewal, &sl.get<DioClient>());
        lazy<MessengerRemoteDataSource>(sl, [&sl, &endpoints, &clock, socketTokens] { // 50
            return std::make_unique<MessengerRemoteDataSource>(
                sl.get<DioClient>(), endpoints, socketTokens->source, clock,
                MessengerRemoteDataSource::SocketFactory(), [&sl]() -> BillingSocketListener * {
                    // Looked up when the data source asks, so billing may register after this row.
                    // Null stands for no listener.
                    return sl.isRegistered<BillingSocketListener>()
                               ? &sl.get<BillingSocketListener>()
                               : nullptr;
                });
        });
        lazy<PendingMeshSendQueue>(sl, [] { return std::make_unique<PendingMeshSendQueue>(); });
        lazy<IMessengerRepository>(sl, [&sl, currentUserId = currentUserIdOf(sl), &clock] {
            MeshMessengerAdapter &adapter = sl.get<MeshMessengerAdapter>();
            // Started as part of the first use of the repository and before the repository
            // receives it. Registering the adapter in its own row starts nothing.
            adapter.start();
            const auto meshVisible = [&sl](const QString &contactUserId) {
                // The status holder may be one that cannot be fetched or built. That counts as a
                // contact not visible over the mesh, and the exception does not reach the
                // repository.
                try {
                    return sl.get<MeshStatusBloc>().visibilityByContactUserId().value(
                        contactUserId, false);
                } catch (const std::exception &) {
                    return false;
                }
            };
            return std::make_unique<MessengerRepositoryImpl>(
                sl.get<MessengerRemoteDataSource>(), sl.get<MessengerCacheService>(),
                currentUserId, sl.get<HiveContactKeyStore>(), meshVisible, adapter,
                sl.get<PendingMeshSendQueue>(), clock);
        });
        BoxStore &boxes = c.env.boxes;
        lazy<HiveFavoritesMigrationService>(sl, [&sl, &boxes, &clock] { // 53
            return std::make_unique<HiveFavoritesMigrationService>(
                sl.get<IMessengerRepository>(), sl.get<SecureStorageService>(), boxes, clock);
        });
    }});
    rows.push_back({.row = 93, .run = [](StartupContext &c) {
        ServiceRegistry &sl = c.registry;
        LifecycleSource &lifecycle = c.env.lifecycle;
        Clock &clock = c.env.clock;
        DesktopNotificationsService *desktopNotifications = c.env.notifications;
        lazy<MessengerBloc>(sl, [&sl, &lifecycle, &clock, desktopNotifications] {
            // The first get of the messenger sets off the whole chain: this data source, then the
            // repository with its mesh adapter, then the caches and queues. A throw from any of
            // them comes out of that get.
            MessengerRemoteDataSource &source = sl.get<MessengerRemoteDataSource>();
            MessengerBloc::Deps deps{sl.get<IMessengerRepository>(),
                                     sl.get<MessengerCacheService>(),
                                     sl.get<PendingMessageService>(),
                                     sl.get<PendingMeshSendQueue>(),
                                     [&sl]() -> SyncCursorStorage & {
                                         // Handed over as a function, so the cursor store is
                                         // fetched, and built if need be, only when the messenger
                                         // asks for it.
                                         return sl.get<SyncCursorStorage>();
                                     },
                                     [&source] { source.disconnect(); }};
            deps.dio = &sl.get<DioClient>();
            deps.secureStorage = &sl.get<SecureStorageService>();
            deps.readState = std::make_unique<DataSourceReadStateSource>(source);
            deps.desktopNotifications = desktopNotifications;
            // Static because the dependencies keep only its address: it has to outlive the
            // messenger, which the registry owns.
            static WindowManagerFocus windowFocus;
            deps.windowFocus = &windowFocus;
            deps.lifecycle = &lifecycle;
            deps.clock = &clock;
            deps.contactAdded = [&source](const QString &userId) {
                source.announceContactAdded(userId);
            };
            // Key sync once a bootstrap registered it; on this platform it cannot be built, so
            // the reconnection logs each fetch as failing.
            deps.deviceKeySync = [&sl]() -> MessengerBloc::ContactKeyFetch {
                // Checked at each call, so a key sync registered after the messenger was made is
                // found. The empty function returned otherwise lets the caller test whether there
                // is one.
                if (!sl.isRegistered<DeviceKeySyncService>())
                    return {};
                return [&sl](QString id) { return contactKeysFrom(sl, std::move(id)); };
            };
            // Moved because the dependencies hold readState by unique pointer and cannot be
            // copied.
            return std::make_unique<MessengerBloc>(std::move(deps));
        });
    }});
}

// After the messenger's disconnect: the next account must never see this one's
// conversations, requests or invitation, nor what a late answer of this one brings.
void addSignOutSteps(SignOutRows &rows)
{
    rows.push_back({kSignOutMessenger, [](SignOutCleanup &steps, ServiceRegistry &sl,
                                          BoxStore &boxes) {
        steps.addSync(QStringLiteral("messenger state"), [&sl] {
            // A messenger that was never built has no state to reset, and get would build it with
            // its whole chain only to empty it.
            if (sl.isBuilt<MessengerBloc>())
                sl.get<MessengerBloc>().resetForSignOut();
        });
        steps.addSync(QStringLiteral("messenger caches"),
                      [&sl] { sl.get<MessengerCacheService>().clearAll(); });
        steps.addSync(QStringLiteral("pending messages"),
                      [&sl] { sl.get<PendingMessageService>().clearAll(); });
        steps.addSync(QStringLiteral("mesh send queue"), [&sl] {
            // The queue is made without a store, so one that was never built has nothing waiting
            // in it.
            if (sl.isBuilt<PendingMeshSendQueue>())
                sl.get<PendingMeshSendQueue>().clear();
        });
        // Old saved messages not yet moved belong to this account: none may reach the next
        // one's.
        steps.addSync(QStringLiteral("saved-messages migration"), [&sl, &boxes] {
            // A migration already built is told to stop, so it carries nothing over later.
            // Otherwise its old entries are removed straight from the boxes, without building the
            // service and the repository it needs.
            if (sl.isBuilt<HiveFavoritesMigrationService>())
                sl.get<HiveFavoritesMigrationService>().stopForSignOut();
            else
                HiveFavoritesMigrationService::discardLegacyEntries(boxes);
        });
        // No isBuilt test here: the cursors lie in the box store, where an earlier run may have
        // left some even if this run never used them. The same holds for the saved conversation
        // id.
        steps.addSync(QStringLiteral("messenger sync cursors"),
                      [&sl] { sl.get<SyncCursorStorage>().clear(); });
        steps.addSync(QStringLiteral("saved conversation id"),
                      [&sl] { sl.get<SavedConversationIdCache>().clear(); });
        steps.addSync(QStringLiteral("message drafts"),
                      [&sl] { sl.get<MessageDraftService>().clear(); });
    }});
}

// The views' messenger store follows the one state holder, made at the first view's use.
void installMessengerStore(ServiceRegistry &registry)
{
    // Only the function is stored here, and the messenger is built when the provider is first
    // called. It keeps a reference to the registry, so it must be taken out again before the
    // registry goes.
    MessengerStore::setInstanceProvider(
        [&registry] { return &MessengerStore::of(registry.get<MessengerBloc>()); });
}

void uninstallMessengerStore()
{
    // The empty provider replaces the one that refers to the registry, so a view that asks during
    // shutdown cannot reach through it.
    MessengerStore::setInstanceProvider({});
}

// The saved-messages migration runs with the messenger's connection, where it can deliver: it
// follows the connection from here until it is done.
void attachSavedMessagesMigration(ServiceRegistry &registry)
{
    try {
        // The get may build the migration and the repository behind it, so a failure there ends up
        // here as well. It is logged, and the start goes on without the migration.
        registry.get<HiveFavoritesMigrationService>().attach();
    } catch (const std::exception &e) {
        qCDebug(lcFavoritesMigration).noquote()
            << "[HiveFavoritesMigration] failed: " + QString::fromUtf8(e.what());
    }
}

} // namespace

const FeatureModule &messengerModule()
{
    // Made once, at the first call, and kept for the rest of the program, so the reference stays
    // valid. The named initialisers must stay in the order in which FeatureModule declares its
    // members.
    static const FeatureModule module{
        .name = QStringLiteral("messenger"),
        .screens = {&chatRoomScreens(), &conversationsScreens()},
        .viewModels = addViewModels,
        .services = addServices,
        .signOutSteps = addSignOutSteps,
        .startSteps = {{kStartRegistryFilled, installMessengerStore},
                       {kStartSavedMessagesMigration, attachSavedMessagesMigration}},
        .shutDown = uninstallMessengerStore,
    };
    return module;
}

QObject *messengerBlocOf(ServiceRegistry &registry)
{
    // Never null: get returns a reference and builds the messenger if that has not happened yet.
    // The registry keeps the ownership, so the caller must not delete it.
    return &registry.get<MessengerBloc>();
}

} // namespace orvel
