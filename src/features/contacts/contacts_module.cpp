/*
 * Plugs the contacts feature into the application. The start-up rows prepare its boxes and
 * register its store, repository and outbox handler, and the view-model factory later takes the
 * repository from the registry to build the contacts screen. Most registrations here are lazy, so
 * the repository is built by a start step once the registry is filled. contactsModule() gathers
 * all of this in one description that the rest of the program reads.
 */
#include "features/contacts/contacts_module.h"

#include "core/api/dio_client.h"
#include "core/modules/service_registry.h"
#include "core/router/router.h"
#include "core/storage/box_store.h"
#include "core/storage/outbox_queue.h"
#include "core/storage/outbox_replay.h"
#include "features/contacts/data/contacts_local_data_source.h"
#include "features/contacts/data/contacts_outbox_replay_handler.h"
#include "features/contacts/data/contacts_repository.h"
#include "features/contacts/presentation/contacts_screens.h"
#include "features/contacts/presentation/contacts_view_model.h"
#include "features/messenger/data/messenger_remote_data_source.h"

namespace orvel {

namespace {

// The returned factory holds its own share of the sources, which keeps them alive for as long as
// the factory itself exists.
ViewModelFactory contactsScreenFactory(const std::shared_ptr<ViewModelSources> &src)
{
    return [src](RoutePage &) -> std::unique_ptr<QObject> {
        ServiceRegistry &registry = src->registry;
        IContactsRepository *repository = registered<IContactsRepository>(registry);
        // With no repository registered there is nothing to show, so the caller gets a null view
        // model.
        if (!repository)
            return nullptr;
        ContactsViewModel::Deps d;
        d.clock = &src->clock;
        d.push = pushOn(src->router());
        d.pushAndWait = pushAndWaitOn(src->router());
        // The client is looked up when a room is created, not when the view model is built. The
        // registry is held by reference and must outlive the view model.
        d.createRoom = [&registry](Json body) {
            return registry.get<DioClient>().post(QStringLiteral("/voice/rooms"), body);
        };
        d.sendCallInvite = [&registry](QString conversationId, QString roomName) {
            if (auto *realtime = registered<MessengerRemoteDataSource>(registry))
                realtime->sendCallInvite(conversationId, roomName);
        };
        return std::make_unique<ContactsViewModel>(*repository, std::move(d));
    };
}

void addViewModels(ViewModelFactories &factories, const SharedViewModelSources &src)
{
    factories.insert(QStringLiteral("ContactsScreen"), contactsScreenFactory(src));
}

// The service is registered only after init() has finished, so code that finds it in the registry
// finds its box already opened. Ownership moves to the registry.
QCoro::Task<> openContactsCache(StartupContext &c)
{
    auto contactsCache = std::make_unique<ContactsCacheService>(c.env.boxes);
    co_await contactsCache->init();
    c.registry.registerSingleton(std::move(contactsCache));
}

void addServices(StartupRows &rows)
{
    rows.push_back({.row = 9, .run = [](StartupContext &c) {
                        c.env.boxes.box(ContactsLocalDataSource::kBoxName);
                        c.env.boxes.box(ContactsRepositoryImpl::kRemovedBoxName);
                    }});
    rows.push_back({.row = 19, .wait = openContactsCache});
    // The builders run after this row has returned, so they capture the registry, the store and
    // the clock themselves and not the context. All three must outlive the registrations.
    rows.push_back({.row = 80, .run = [](StartupContext &c) {
        ServiceRegistry &sl = c.registry;
        BoxStore &boxes = c.env.boxes;
        Clock &clock = c.env.clock;
        lazy<ContactsLocalDataSource>(sl, [&boxes] {
            return std::make_unique<ContactsLocalDataSource>(boxes);
        });
        lazy<IContactsRepository>(sl, [&sl, &clock] {
            return std::make_unique<ContactsRepositoryImpl>(
                sl.get<ContactsLocalDataSource>(), sl.get<MessengerRemoteDataSource>(),
                sl.get<OutboxQueue>(), sl.get<OutboxReplayService>(), newUuid, clock);
        });
    }});
    rows.push_back(lazyRow<ContactsOutboxReplayHandler>(
        82, BuiltFrom<MessengerRemoteDataSource, ContactsLocalDataSource>{}));
}

// Built once the registry is filled, not when first shown: it follows contacts added or removed
// on other screens and by the assistant from the start.
void listenForContactChanges(ServiceRegistry &registry)
{
    // The returned reference is dropped on purpose: the constructor of ContactsRepositoryImpl
    // connects to the messenger source's signals, so building it is enough.
    registry.get<IContactsRepository>();
}

} // namespace

const FeatureModule &contactsModule()
{
    static const FeatureModule module{
        .name = QStringLiteral("contacts"),
        .screens = {&contactsScreens()},
        .viewModels = addViewModels,
        .services = addServices,
        .replayHandlers = replayWith<ContactsOutboxReplayHandler>,
        .offlineCopyBoxes = {ContactsLocalDataSource::kBoxName,
                             ContactsRepositoryImpl::kRemovedBoxName},
        .startSteps = {{kStartRegistryFilled, listenForContactChanges}},
    };
    return module;
}

} // namespace orvel
