/*
 * Wires the calendar into the app: one module object names its screens, view model factory,
 * start-up rows, replay handler and box. The start-up rows register factories for the data
 * sources, the repository and the replay handler; the screens later look these up in the same
 * registry, when a page is built or a callback runs. View models get their dependencies as
 * callbacks, so this code decides which service answers them. The editor has no entry in the
 * factory table: the calendar pushes it as a page and awaits a bool from it.
 */
#include "features/calendar/calendar_module.h"

#include "core/api/dio_client.h"
#include "core/api/endpoint_service.h"
#include "core/modules/service_registry.h"
#include "core/router/router.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/cache_service.h"
#include "core/storage/outbox_queue.h"
#include "core/storage/outbox_replay.h"
#include "core/utils/run_detached.h"
#include "features/auth/data/token_subject.h"
#include "features/calendar/data/calendar_local_data_source.h"
#include "features/calendar/data/calendar_outbox_replay_handler.h"
#include "features/calendar/data/calendar_remote_data_source.h"
#include "features/calendar/data/calendar_repository.h"
#include "features/calendar/presentation/calendar_screens.h"
#include "features/calendar/presentation/calendar_voice_session.h"
#include "features/calendar/presentation/event_editor_view_model.h"
#include "features/call_history/presentation/call_history_view_model.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"
#include "features/shared/module_wiring.h"

#include <QClipboard>
#include <QGuiApplication>

namespace orvel {

namespace {

// The calendar screen and its editor, pushed as a page that closes with true after a change.
QCoro::Task<> answerCalendarInvite(ServiceRegistry &registry, QString id, InviteAnswer answer)
{
    auto &remote = registry.get<CalendarRemoteDataSource>();
    // The last branch takes whatever is neither accept nor maybe, so a new InviteAnswer value
    // would go out as a decline unless it gets a branch of its own.
    if (answer == InviteAnswer::accept)
        co_await remote.acceptInvite(id);
    else if (answer == InviteAnswer::maybe)
        co_await remote.maybeInvite(id);
    else
        co_await remote.declineInvite(id);
}

// Opens the editor and suspends until its page is closed. The page's result comes back as a
// QVariant, and an invalid one converts to false, so only a page closed with a true value reports
// a change. The parameters are taken by value because the coroutine outlives the call that started
// it.
QCoro::Task<bool> pushEventEditor(std::shared_ptr<ViewModelSources> src, std::optional<Json> map,
                                  QDateTime day)
{
    ServiceRegistry &registry = src->registry;
    PageSpec spec;
    spec.screen = QStringLiteral("EventEditScreen");
    // The factory keeps src by value, so the sources live as long as it does. Callbacks below that
    // capture only the registry reference do not extend any lifetime: the registry has to outlive
    // the view model.
    spec.viewModel = [src, map, day, &registry](RoutePage &page) -> std::unique_ptr<QObject> {
        EventEditorViewModel::Deps d;
        d.repository = registered<ICalendarRepository>(registry);
        d.clock = &src->clock;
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
        // isBuilt is asked before get, so that merely reading the user's id does not bring the
        // messenger into being. A built messenger that has no id yet falls through to the token as
        // well.
        d.currentUserId = [&registry, src]() -> std::optional<QString> {
            if (registry.isBuilt<MessengerBloc>())
                if (auto id = registry.get<MessengerBloc>().state().currentUserId)
                    return id;
            // Before the messenger connects: the signed-in token's subject.
            SecureStorageService *storage = src->secureStorage();
            // No storage and no stored token end the same way: the user is unknown and the editor
            // gets an empty optional.
            const auto token = storage ? storage->getAccessToken() : std::nullopt;
            return token ? userIdFromAccessToken(*token) : std::nullopt;
        };
        d.copyText = [](QString text) { QGuiApplication::clipboard()->setText(text); };
        d.pushLocation = pushOn(src->router());
        // The page may be gone by the time the view model wants to close it, for example after a
        // slow save. The QPointer is null then, and the close is dropped.
        QPointer<RoutePage> self(&page);
        d.close = [self](bool result) {
            if (self)
                self->close(result);
        };
        d.primaryApiBase = EndpointConfig::builtIn().primaryHost;
        d.eventMap = map;
        d.initialDay = day;
        return std::make_unique<EventEditorViewModel>(std::move(d));
    };
    // Read in a statement of its own, before spec is moved: inside one call the order in which
    // arguments are evaluated is not fixed, and the screen's name could already be moved away.
    const QUrl component = src->component(spec.screen);
    QCoro::Task<QVariant> pushed = src->router().pushPage(std::move(spec), component);
    const QVariant result = co_await std::move(pushed);
    co_return result.toBool();
}

// Narrows setStatus's Task<Json> to the Task<> the view model's callback returns. The answer is
// dropped, but a failure still reaches whoever awaits this.
QCoro::Task<> completeCalendarTask(ServiceRegistry &registry, QString taskId,
                                   std::optional<QString> occurrence)
{
    co_await registry.get<TaskRemoteDataSource>().setStatus(std::move(taskId), std::move(occurrence));
}

// The calendar's voice assistant over the realtime proxy, its tools on the API client and
// the calendar repository.
std::unique_ptr<CalendarVoiceAssistant> makeCalendarVoice(const std::shared_ptr<ViewModelSources> &src)
{
    ServiceRegistry &registry = src->registry;
    DioClient *dio = registered<DioClient>(registry);
    ICalendarRepository *repository = registered<ICalendarRepository>(registry);
    // Without the client or the repository the tools below could not work, so the calendar gets a
    // null assistant.
    if (!dio || !repository)
        return nullptr;
    CalendarVoiceDeps v;
    fillScreenVoiceDeps(v, src, dio);
    QPointer<DioClient> client(dio);
    // A plain function that hands on patch's own task, not a coroutine: when the client is gone,
    // the exception leaves the call itself, before there is a task to await.
    v.patch = [client](QString path, Json body) -> QCoro::Task<Json> {
        if (!client)
            throw std::runtime_error("no client");
        return client->patch(path, body);
    };
    // Nobody awaits this refresh. The repository keeps the request's failures to itself, so the
    // assistant learns of new events only through the store.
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
        // The calendar cannot show anything without its repository, so the caller gets null
        // instead of a half-filled view model.
        if (!d.repository)
            return nullptr;
        d.clock = &src->clock;
        d.loadInvites = [&registry] { return registry.get<CalendarRemoteDataSource>().getMyInvites(); };
        d.answerInvite = [&registry](QString id, InviteAnswer a) {
            return answerCalendarInvite(registry, id, a);
        };
        d.openEditor = [src](std::optional<Json> map, QDateTime day) {
            return pushEventEditor(src, std::move(map), std::move(day));
        };
        d.pushLocation = pushOn(src->router());
        d.refreshBadges = [&registry] {
            // A messenger that was never built stays unbuilt, and the request for new counts is
            // simply not made.
            if (registry.isBuilt<MessengerBloc>())
                registry.get<MessengerBloc>().add(LoadBadgeCounts{});
        };
        d.deleteTask = [&registry](QString taskId) -> QCoro::Task<> {
            return registry.get<TaskRemoteDataSource>().remove(std::move(taskId));
        };
        d.completeTask = [&registry](QString taskId, std::optional<QString> occurrence) {
            return completeCalendarTask(registry, std::move(taskId), std::move(occurrence));
        };
        // A route without eventId gives an empty string, so the view model cannot tell a missing
        // id from an empty one.
        d.eventId = page.state().query(QStringLiteral("eventId")).value_or(QString());
        d.voice = makeCalendarVoice(src);
        return std::make_unique<CalendarViewModel>(std::move(d));
    };
}

void addViewModels(ViewModelFactories &factories, const SharedViewModelSources &src)
{
    factories.insert(QStringLiteral("CalendarScreen"), calendarScreenFactory(src));
}

void addServices(StartupRows &rows)
{
    // The returned box is dropped on purpose: the store keeps one Box per name, so
    // CalendarLocalDataSource later gets this same one.
    rows.push_back({.row = 9, .run = [](StartupContext &c) {
                        c.env.boxes.box(CalendarLocalDataSource::kBoxName);
                    }});
    rows.push_back(listCacheRow(21, QStringLiteral("calendar_cache"), kCalendarListCache));
    rows.push_back({.row = 75, .run = [](StartupContext &c) {
        ServiceRegistry &sl = c.registry;
        BoxStore &boxes = c.env.boxes;
        Clock &clock = c.env.clock;
        // The factories run after this row has returned, so they capture the registry, the store
        // and the clock, not the context c. These three must live as long as the registrations.
        lazy<CalendarLocalDataSource>(sl, [&boxes] {
            return std::make_unique<CalendarLocalDataSource>(boxes);
        });
        // A registration made before this row stays in force; the one here only fills the gap. The
        // same holds for the task calls below.
        if (!sl.isRegistered<CalendarRemoteDataSource>()) {
            lazy<CalendarRemoteDataSource>(
                sl, [&sl] { return std::make_unique<CalendarRemoteDataSource>(sl.get<DioClient>()); });
        }
        // Registered under the interface, because the screens ask for ICalendarRepository; a
        // registration under the implementing class would not be found. newUuid supplies the ids
        // of both new events and queued operations.
        lazy<ICalendarRepository>(sl, [&sl, &clock] {
            return std::make_unique<CalendarRepositoryImpl>(sl.get<CalendarLocalDataSource>(),
                                                            sl.get<CalendarRemoteDataSource>(),
                                                            sl.get<OutboxQueue>(), newUuid, clock);
        });
        lazy<CalendarOutboxReplayHandler>(sl, [&sl] {
            return std::make_unique<CalendarOutboxReplayHandler>(
                sl.get<CalendarRemoteDataSource>(), sl.get<CalendarLocalDataSource>(),
                sl.get<OutboxQueue>());
        });
        if (!sl.isRegistered<TaskRemoteDataSource>()) {
            lazy<TaskRemoteDataSource>(
                sl, [&sl] { return std::make_unique<TaskRemoteDataSource>(sl.get<DioClient>()); });
        }
    }});
}

} // namespace

const FeatureModule &calendarModule()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Building it at start-up instead could read strings of other files, such as kBoxName,
    // before they are initialised.
    static const FeatureModule module{
        .name = QStringLiteral("calendar"),
        .screens = {&calendarScreens()},
        .viewModels = addViewModels,
        .services = addServices,
        .replayHandlers = replayWith<CalendarOutboxReplayHandler>,
        .offlineCopyBoxes = {CalendarLocalDataSource::kBoxName},
    };
    return module;
}

} // namespace orvel
