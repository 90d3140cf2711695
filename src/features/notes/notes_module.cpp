/*
 * Plugs the notes feature into the app: startup rows register its storage, data sources,
 * repository and replay handler, and a factory builds the view-model behind the list. The
 * factories look services up in the registry only when a page is built, so the startup rows have
 * to have run by then. From the list, openEditor pushes the editor as a page with a view-model of
 * its own, whose save callbacks end in the same INotesRepository the list watches. Notes dictated
 * to the voice assistant take that path too, marked with a different source.
 */
#include "features/notes/notes_module.h"

#include "core/api/dio_client.h"
#include "core/modules/service_registry.h"
#include "core/router/router.h"
#include "core/storage/box_store.h"
#include "core/storage/cache_service.h"
#include "core/storage/outbox_queue.h"
#include "core/storage/outbox_replay.h"
#include "core/utils/private_temp_dir.h"
#include "core/utils/run_detached.h"
#include "features/notes/data/notes_local_data_source.h"
#include "features/notes/data/notes_outbox_replay_handler.h"
#include "features/notes/data/notes_remote_data_source.h"
#include "features/notes/data/notes_repository.h"
#include "features/notes/presentation/notes_screens.h"
#include "features/notes/presentation/notes_view_model.h"
#include "features/notes/presentation/notes_voice_session.h"
#include "features/shared/module_wiring.h"

namespace orvel {

namespace {

// Notes: the list, and the editor pushed as a page over it.
QCoro::Task<> createNote(INotesRepository *repository, QString title, QString content)
{
    // The manual source tells a typed note from one the voice assistant saves, which the list
    // exposes as fromAssistant.
    co_await repository->create(std::move(title), std::move(content), NoteSource::manual);
}

// The strings are taken by value, so the coroutine frame owns them and the write can go on after
// the editor that asked for it is destroyed.
QCoro::Task<> updateNote(INotesRepository *repository, QString id, QString title, QString content)
{
    co_await repository->update(std::move(id), std::move(title), std::move(content));
}

QCoro::Task<> pushNoteEditor(std::shared_ptr<ViewModelSources> src, std::optional<NoteEntity> note)
{
    ServiceRegistry &registry = src->registry;
    PageSpec spec;
    spec.screen = QStringLiteral("NoteEditScreen");
    // Holds its own copy of the note, so the editor starts from the note as it was when opened,
    // whatever the list receives meanwhile.
    spec.viewModel = [note, &registry](RoutePage &page) -> std::unique_ptr<QObject> {
        INotesRepository *repository = registered<INotesRepository>(registry);
        if (!repository)
            return nullptr;
        NoteEditorViewModel::Deps d;
        d.note = note;
        d.onCreate = [repository](QString title, QString content) {
            return createNote(repository, std::move(title), std::move(content));
        };
        d.onUpdate = [repository](QString id, QString title, QString content) {
            return updateNote(repository, std::move(id), std::move(title), std::move(content));
        };
        // A page can be gone before a save finishes; the guarded pointer then reads null and close
        // does nothing.
        QPointer<RoutePage> self(&page);
        d.close = [self](bool result) {
            if (self)
                self->close(result);
        };
        return std::make_unique<NoteEditorViewModel>(std::move(d));
    };
    // Looked up before the push, because the spec is moved away there and its screen name with it.
    const QUrl component = src->component(spec.screen);
    QCoro::Task<QVariant> pushed = src->router().pushPage(std::move(spec), component);
    co_await std::move(pushed);
}

// The notes' voice assistant over the realtime proxy, notes going through the repository.
std::unique_ptr<NotesVoiceAssistant> makeNotesVoice(const std::shared_ptr<ViewModelSources> &src)
{
    ServiceRegistry &registry = src->registry;
    DioClient *dio = registered<DioClient>(registry);
    INotesRepository *repository = registered<INotesRepository>(registry);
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
        d.drain = [&registry]() -> QCoro::Task<> {
            return registry.get<OutboxReplayService>().drain();
        };
        d.openEditor = [src](std::optional<NoteEntity> note) {
            runDetached(pushNoteEditor(src, std::move(note)), QStringLiteral("[Notes] editor"));
        };
        d.voice = makeNotesVoice(src);
        return std::make_unique<NotesViewModel>(std::move(d));
    };
}

void addViewModels(ViewModelFactories &factories, const SharedViewModelSources &src)
{
    // The key is the screen's name in notesScreens(). NoteEditScreen has no entry because
    // pushNoteEditor puts a view-model factory into its page spec.
    factories.insert(QStringLiteral("NotesScreen"), notesScreenFactory(src));
}

void addServices(StartupRows &rows)
{
    rows.push_back({.row = 9, .run = [](StartupContext &c) {
                        c.env.boxes.box(NotesLocalDataSource::kBoxName);
                        c.env.boxes.box(NotesLocalDataSource::kTombstonesBoxName);
                    }});
    rows.push_back(listCacheRow(20, QStringLiteral("notes_cache"), kNotesListCache));
    // The builders capture the boxes, clock and registry by reference, so these must outlive the
    // last builder that can still run.
    rows.push_back({.row = 71, .run = [](StartupContext &c) {
        ServiceRegistry &sl = c.registry;
        BoxStore &boxes = c.env.boxes;
        Clock &clock = c.env.clock;
        lazy<NotesLocalDataSource>(sl, [&boxes, &clock] {
            return std::make_unique<NotesLocalDataSource>(boxes, clock);
        });
        lazy<NotesRemoteDataSource>(sl, [&sl] {
            return std::make_unique<NotesRemoteDataSource>(sl.get<DioClient>());
        });
        // Registered under the interface, which is the type the lookups above ask for.
        lazy<INotesRepository>(sl, [&sl, &clock] {
            return std::make_unique<NotesRepositoryImpl>(sl.get<NotesLocalDataSource>(),
                                                         sl.get<NotesRemoteDataSource>(),
                                                         sl.get<OutboxQueue>(), newUuid, clock);
        });
    }});
    rows.push_back(lazyRow<NotesOutboxReplayHandler>(
        74, BuiltFrom<NotesRemoteDataSource, NotesLocalDataSource, OutboxQueue>{}));
}

} // namespace

const FeatureModule &notesModule()
{
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const FeatureModule module{
        .name = QStringLiteral("notes"),
        .screens = {&notesScreens()},
        .viewModels = addViewModels,
        .services = addServices,
        .replayHandlers = replayWith<NotesOutboxReplayHandler>,
        .offlineCopyBoxes = {NotesLocalDataSource::kBoxName, NotesLocalDataSource::kTombstonesBoxName},
    };
    return module;
}

} // namespace orvel
