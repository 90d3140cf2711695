/*
 * Plugs the profile sections into the app: the services for the startup rows, the factory for the
 * screen's view model and the module description that lists both. The factory gives the view model
 * a callback that pushes the section editor as a page and waits for its result. That result is
 * true only when the editor closes after a deletion, and it travels back through the router to the
 * view model, which then reloads. The editor also gets its voice dependencies here, gathered from
 * the service registry.
 */
#include "features/profile_sections/profile_sections_module.h"

#include "core/api/dio_client.h"
#include "core/audio/pcm_audio.h"
#include "core/media/call_audio_channel.h"
#include "core/modules/service_registry.h"
#include "core/realtime_voice/realtime_voice_client.h"
#include "core/router/router.h"
#include "core/services/secure_storage_service.h"
#include "core/utils/private_temp_dir.h"
#include "features/profile_sections/data/profile_sections_remote_data_source.h"
#include "features/profile_sections/data/profile_sections_repository_impl.h"
#include "features/profile_sections/presentation/edit_section_screen_state.h"
#include "features/profile_sections/presentation/profile_sections_bloc.h"
#include "features/profile_sections/presentation/profile_sections_screens.h"
#include "features/profile_sections/presentation/profile_sections_view_model.h"
#include "features/shared/module_wiring.h"

namespace orvel {

namespace {

// The about-me sections: the screen with its visit's state holder, and the editor pushed over
// it with that holder and voice filling through the realtime proxy.
SectionVoiceDeps sectionVoiceDeps(const std::shared_ptr<ViewModelSources> &src)
{
    ServiceRegistry &registry = src->registry;
    SectionVoiceDeps v;
    v.accessToken = accessTokenOf(src);
    v.proxyBase = voiceProxyBase(registry);
    v.makeConnection = [] { return std::make_unique<RealtimeVoiceClient>(); };
    // A device set registered by the embedder wins over the machine's own.
    static QtVoiceAudioDevices machineAudio;
    VoiceAudioDevices *audio = registered<VoiceAudioDevices>(registry);
    // The fallback is a function static, so the plain pointer stays valid after this function
    // returns.
    v.audioDevices = audio ? audio : &machineAudio;
    v.callAudio = registered<CallAudioChannel>(registry);
    // Without a client, put stays empty; the voice session then answers the tool call with an
    // error instead of storing.
    if (DioClient *dio = registered<DioClient>(registry))
        v.put = [dio](QString path, Json body) { return dio->put(path, body); };
    v.tempDir = privateTempDir();
    return v;
}

// The arguments are taken by value, because the coroutine is suspended for as long as the editor
// is open. The bloc is held weakly, since it belongs to the view model of the screen below.
QCoro::Task<bool> pushSectionEditor(std::shared_ptr<ViewModelSources> src, SectionType type,
                                    std::optional<ProfileSectionEntity> section,
                                    QPointer<ProfileSectionsBloc> bloc)
{
    QPointer<Router> router(&src->router());
    PageSpec spec;
    spec.screen = QStringLiteral("EditSectionScreen");
    spec.viewModel = [src, type, section, bloc](RoutePage &page) -> std::unique_ptr<QObject> {
        EditSectionScreenState::Deps d;
        d.type = type;
        d.section = section;
        d.bloc = bloc;
        d.clock = &src->clock;
        // Deletion closes the page with true, any other way with an empty value. The guard makes a
        // late close do nothing once the page has gone.
        d.close = [guard = QPointer<RoutePage>(&page)](bool deleted) {
            if (guard)
                guard->close(deleted ? QVariant(true) : QVariant());
        };
        d.voice = sectionVoiceDeps(src);
        return std::make_unique<EditSectionScreenState>(std::move(d));
    };
    // Read before the push, because the spec is moved into that call and the order in which
    // arguments are evaluated is not fixed.
    const QUrl component = src->component(spec.screen);
    const QVariant result = co_await router->pushPage(std::move(spec), component,
                                                      Router::PageTarget::NearestNavigator);
    // An empty result converts to false, so a plain close does not make the view model reload.
    co_return result.toBool();
}

ViewModelFactory profileSectionsScreenFactory(const std::shared_ptr<ViewModelSources> &src)
{
    return [src](RoutePage &) -> std::unique_ptr<QObject> {
        ProfileSectionsViewModel::Deps d;
        d.repository = registered<IProfileSectionsRepository>(src->registry);
        // The view model dereferences the repository in its constructor, so none is made without
        // one.
        if (!d.repository)
            return nullptr;
        d.openEditor = [src](SectionType type, std::optional<ProfileSectionEntity> section,
                             ProfileSectionsBloc *bloc) {
            return pushSectionEditor(src, type, std::move(section), QPointer<ProfileSectionsBloc>(bloc));
        };
        return std::make_unique<ProfileSectionsViewModel>(std::move(d));
    };
}

void addViewModels(ViewModelFactories &factories, const SharedViewModelSources &src)
{
    // Only the sections screen is registered by name; the editor's page brings its own factory in
    // its PageSpec.
    factories.insert(QStringLiteral("ProfileSectionsScreen"), profileSectionsScreenFactory(src));
}

void addServices(StartupRows &rows)
{
    // The rows form a chain: the repository is built from the remote source, and that from the
    // HTTP client.
    rows.push_back(lazyRow<ProfileSectionsRemoteDataSource>(57, BuiltFrom<DioClient>{}));
    rows.push_back(lazyRow<IProfileSectionsRepository, ProfileSectionsRepositoryImpl>(
        58, BuiltFrom<ProfileSectionsRemoteDataSource>{}));
}

} // namespace

const FeatureModule &profileSectionsModule()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const FeatureModule module{
        .name = QStringLiteral("profile_sections"),
        .screens = {&profileSectionsScreens()},
        .viewModels = addViewModels,
        .services = addServices,
    };
    return module;
}

} // namespace orvel
