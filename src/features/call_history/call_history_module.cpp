/*
 * Plugs the call history into the app: a startup row opens the cache and registers it, a factory
 * builds the history view-model from the services registered when the page is built, and a
 * sign-out step empties the cache. The history page is given callbacks that push the detail,
 * recordings and summaries pages, and each of those can open a meeting's summary in turn. Page
 * callbacks share the view-model sources by shared pointer. The service client and the messenger
 * objects are held through QPointer and tested at each call, because a page may still be open when
 * they are gone.
 */
#include "features/call_history/call_history_module.h"

#include "core/api/dio_client.h"
#include "core/api/endpoint_service.h"
#include "core/modules/service_registry.h"
#include "core/platform/adapters/file_dialogs.h"
#include "core/router/router.h"
#include "core/services/call_state_service.h"
#include "core/services/secure_storage_service.h"
#include "core/services/sign_out_cleanup.h"
#include "core/utils/private_temp_dir.h"
#include "core/utils/run_detached.h"
#include "features/call_history/data/call_history_cache_service.h"
#include "features/call_history/domain/meeting_media.h"
#include "features/call_history/presentation/call_detail_view_model.h"
#include "features/call_history/presentation/call_history_screens.h"
#include "features/call_history/presentation/call_history_view_model.h"
#include "features/call_history/presentation/meeting_recordings_view_model.h"
#include "features/call_history/presentation/meeting_summaries_view_model.h"
#include "features/group_calls/domain/group_call_repository.h"
#include "features/mesh/data/contact_key_store.h"
#include "features/mesh/data/mesh_call_history.h"
#include "features/mesh/data/protocol/peer_id.h"
#include "features/messenger/data/messenger_remote_data_source.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"
#include "features/shared_media/domain/audio_message_player.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QGuiApplication>

namespace orvel {

namespace {

// The calls section: the cached history, the mesh calls with their peers resolved through
// the contact keys and the direct conversations, and the group-call banner.

// A coroutine of its own, so nothing it reads lives in the function object that started it.
QCoro::Task<QString> directConversationId(QPointer<MessengerRemoteDataSource> realtime,
                                          QString userId)
{
    // The guard is a by-value parameter, so it lives in the coroutine's frame. When it is null the
    // exception is kept in the task and reaches whoever awaits it, so the caller sees a failed
    // task and not an empty id.
    if (!realtime)
        throw std::runtime_error("signed out");
    // The source is not touched again after this await, so it may be destroyed while the caller is
    // still using the result.
    const ConversationEntity conversation = co_await realtime->createConversation(userId);
    co_return conversation.id;
}

// Builds the two lookups independently: each function is set only when its service is registered.
// An empty function therefore means "cannot be looked up", and nameOf() and callEntryFromMesh()
// test for it before calling. Keep that test in new callers, since calling an empty std::function
// throws.
MeshPeerLookup meshPeerLookup(ServiceRegistry &registry)
{
    MeshPeerLookup lookup;
    if (HiveContactKeyStore *keys = registered<HiveContactKeyStore>(registry)) {
        // The key store is captured as a plain pointer, unlike the messenger below, so it has to
        // outlive every copy of this lookup.
        lookup.userOfDevice = [keys](const QString &base64) -> std::optional<QString> {
            try {
                // The device key comes from a stored record and may be malformed. A std::exception
                // from the decoding, the lookup or the scan ends as "no user", so one bad record
                // does not stop the whole list from being built.
                const QByteArray bytes = QByteArray::fromBase64(base64.toLatin1());
                const auto userKey = keys->lookupUserByDevice(mesh::PeerId(bytes));
                if (!userKey)
                    return std::nullopt;
                // The device lookup yields a user's key, not the id, and the mapping runs from id
                // to key, so it is searched backwards. Keys are compared by their hex form and the
                // first match wins.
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
        // Reads the messenger's state at each call, so a lookup built before the conversations
        // have loaded finds them later. Conversations of another type are skipped even when they
        // name the same user. A missing name becomes an empty string, which the callers take as
        // "no name known".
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
    // Both parameters are taken by value because the coroutine outlives the lambda call that
    // starts it: a reference to the path would dangle once the request suspends. A client that is
    // missing or already destroyed fails the task instead of being dereferenced.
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

// Takes the clock as a plain pointer, so the clock must still exist when the download starts. The
// time is read once, as an argument, before downloadToTemp() runs, and does not change however
// long the transfer takes.
QCoro::Task<QString> meetingDownload(Clock *clock, QString url)
{
    co_return co_await downloadToTemp(std::move(url), privateTempDir(), clock->nowMs());
}

void pushCallSectionPage(const std::shared_ptr<ViewModelSources> &src, const QString &screen,
                         ViewModelFactory viewModel)
{
    QPointer<Router> router(&src->router());
    // The push yields a QVariant that nobody here needs, and this wrapper awaits and drops it to
    // get a task without a result. It captures nothing and receives the pushed task as a
    // parameter, so the coroutine's frame owns all it uses after this function has returned.
    auto run = [](QCoro::Task<QVariant> pushed) -> QCoro::Task<> { co_await std::move(pushed); };
    runDetached(run(router->pushPage(PageSpec{screen, {}, {}, std::move(viewModel)},
                                     src->component(screen),
                                     Router::PageTarget::NearestNavigator)),
                QStringLiteral("[calls] page"));
}

// The save dialog, proposing the downloads folder where there is one (a folder that does not
// exist would show another folder's files and refuse the save).
QCoro::Task<std::optional<QString>> chooseRecordingTarget(QString suggestedName)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // An empty path is ruled out first, and isDir() also rejects a plain file of that name. With
    // an existing folder /home/u/Downloads, "call.m4a" is proposed as /home/u/Downloads/call.m4a;
    // otherwise the bare name is proposed and the dialog picks the folder.
    const bool exists = !folder.isEmpty() && QFileInfo(folder).isDir();
    QString proposed = exists ? QDir(folder).filePath(suggestedName) : suggestedName;
    QCoro::Task<std::optional<QString>> dialog =
        FileDialogs::instance().saveFile(Localization::instance().current().save(), std::move(proposed));
    co_return co_await std::move(dialog);
}

void openMeetingSummary(const std::shared_ptr<ViewModelSources> &src, const QString &meetingId)
{
    // The factory holds its own copies of the sources and the id, since it may run after this
    // function has returned and the caller's string is gone.
    pushCallSectionPage(src, QStringLiteral("MeetingSummaryDetailScreen"),
                        [src, meetingId](RoutePage &) -> std::unique_ptr<QObject> {
                            MeetingSummaryDetailViewModel::Deps d;
                            d.meetingId = meetingId;
                            // The client is looked up when the page is built, not when the push is
                            // requested. If none is registered the page still opens, and its
                            // requests fail in meetingGet().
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
                            // The user id is read from storage at each call and not copied at page
                            // creation. Without a storage service the answer is "no user", the
                            // same as when no id is stored.
                            d.currentUserId = [src]() -> std::optional<QString> {
                                SecureStorageService *storage = src->secureStorage();
                                return storage ? storage->getUserId() : std::nullopt;
                            };
                            d.push = pushOn(src->router());
                            d.openSummary = [src](const QString &id) { openMeetingSummary(src, id); };
                            // Only the clock's address goes into the download callback, so that
                            // callback does not keep the sources alive by itself.
                            Clock *clock = &src->clock;
                            d.download = [clock](QString url) { return meetingDownload(clock, std::move(url)); };
                            d.chooseSaveTarget = chooseRecordingTarget;
                            // The lookup is copied into the callback because this local ends with
                            // the factory. nameOf() answers an empty string for an unknown person,
                            // so the view-model must treat empty as "no name".
                            const MeshPeerLookup peers = meshPeerLookup(src->registry);
                            d.knownName = [peers](const QString &id) { return peers.nameOf(id); };
                            return std::make_unique<CallDetailViewModel>(std::move(d));
                        });
}

void openMeetingRecordings(const std::shared_ptr<ViewModelSources> &src)
{
    pushCallSectionPage(src, QStringLiteral("MeetingRecordingsScreen"),
                        [src](RoutePage &) -> std::unique_ptr<QObject> {
                            // The same request and download helpers serve this page and the detail
                            // page, so a change to their failure behaviour affects both.
                            QPointer<DioClient> dio(registered<DioClient>(src->registry));
                            MeetingRecordingsViewModel::Deps d;
                            d.get = [dio](QString path) { return meetingGet(dio, std::move(path)); };
                            d.post = [dio](QString path) { return meetingPost(dio, std::move(path)); };
                            d.clock = &src->clock;
                            d.player = makeMediaAudioMessagePlayer();
                            d.openSummary = [src](const QString &id) { openMeetingSummary(src, id); };
                            Clock *clock = &src->clock;
                            d.download = [clock](QString url) { return meetingDownload(clock, std::move(url)); };
                            d.chooseSaveTarget = chooseRecordingTarget;
                            return std::make_unique<MeetingRecordingsViewModel>(std::move(d));
                        });
}

void openMeetingSummaries(const std::shared_ptr<ViewModelSources> &src)
{
    pushCallSectionPage(src, QStringLiteral("MeetingSummariesScreen"),
                        [src](RoutePage &) -> std::unique_ptr<QObject> {
                            QPointer<DioClient> dio(registered<DioClient>(src->registry));
                            // This page gets no post, player or download callback: it reads the
                            // list and opens one summary.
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
                         // The client is the one service this page cannot do without: no
                         // view-model is built when it is missing. The cache, the mesh history and
                         // the group-call repository are passed on as found, so the view-model has
                         // to cope with null for them.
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
                         // Both line callbacks ask the call service each time, so the page sees
                         // calls that begin or end while it is open.
                         deps.lineCount = [] { return CallStateService::instance().lineCount(); };
                         deps.canAddLine = [] { return CallStateService::instance().canAddLine(); };
                         // Without the messenger source these two callbacks keep their default
                         // values, and the view-model must not count on them.
                         if (auto *realtime = registered<MessengerRemoteDataSource>(registry)) {
                             QPointer<MessengerRemoteDataSource> guard(realtime);
                             deps.directConversation = [guard](QString userId) {
                                 return directConversationId(guard, std::move(userId));
                             };
                             deps.sendInvite = [guard](const QString &conversationId,
                                                       const QString &roomName) {
                                 // An invite is dropped silently once the source is gone, whereas
                                 // directConversationId() throws in the same situation. The caller
                                 // gets no sign that nothing was sent.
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
    // The service is registered only after its box has been opened, so code that finds it in the
    // registry does not meet a cache still waiting for init(). If init() throws, nothing is
    // registered. Afterwards the registry owns the object.
    co_await callHistory->init();
    c.registry.registerSingleton(std::move(callHistory));
}

void addServices(StartupRows &rows)
{
    // Adding the row only stores the function; the box is opened when startup runs it.
    rows.push_back({.row = 18, .wait = openCallHistoryCache});
}

// The cached calls and personal room show on the next account's first frame otherwise.
void addSignOutSteps(SignOutRows &rows)
{
    // The cache is looked up when the step runs, not when it is added. The registry is captured by
    // reference and must therefore outlive the collected steps.
    rows.push_back({kSignOutCallHistory, [](SignOutCleanup &steps, ServiceRegistry &sl,
                                            BoxStore &) {
                        steps.addSync(QStringLiteral("call history cache"),
                                      [&sl] { sl.get<CallHistoryCacheService>().clear(); });
                    }});
}

} // namespace

const FeatureModule &callHistoryModule()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that store it. Initialization of a local static is also thread-safe in
    // C++.
    static const FeatureModule module{
        .name = QStringLiteral("call_history"),
        .screens = {&callHistoryScreens()},
        .viewModels = addViewModels,
        .services = addServices,
        .signOutSteps = addSignOutSteps,
    };
    return module;
}

} // namespace orvel
