/*
 * Plugs the organisation screens into the app: one table carries the screens, view-model
 * factories, service rows and sign-out step that the shell reads through tenantModule(). When a
 * route opens, its factory takes the bloc from the current app scope and wraps the router into
 * callbacks, so the view-models never touch the router themselves. The detail screen also gets a
 * bundle of calling functions, built from the messenger's bloc and the HTTP client, with
 * MessengerConversationStarter translating between the call flow and the messenger's events and
 * state.
 */
#include "features/tenant/tenant_module.h"

#include "core/api/dio_client.h"
#include "core/modules/app_scope.h"
#include "core/modules/service_registry.h"
#include "core/router/router.h"
#include "core/services/call_state_service.h"
#include "core/services/secure_storage_service.h"
#include "core/services/sign_out_cleanup.h"
#include "core/storage/cache_service.h"
#include "features/messenger/data/messenger_remote_data_source.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"
#include "features/shared/module_wiring.h"
#include "features/tenant/data/tenant_remote_data_source.h"
#include "features/tenant/data/tenant_repository_impl.h"
#include "features/tenant/presentation/tenant_bloc.h"
#include "features/tenant/presentation/tenant_screens.h"
#include "features/tenant/presentation/tenant_view_models.h"

namespace orvel {

namespace {

// Calling an organisation member through the messenger's state holder.
class MessengerConversationStarter final : public ConversationStarter
{
public:
    explicit MessengerConversationStarter(MessengerBloc &bloc) : m_bloc(&bloc)
    {
        // Signal to signal: each messenger state change is passed on, whichever field changed, so
        // a listener has to read the state again to learn what is new. Having this as receiver
        // ends the connection with the starter.
        connect(&bloc, &MessengerBloc::stateChanged, this, &ConversationStarter::changed);
    }
    void startConversationWith(const QString &userId) override
    {
        // The bloc is not owned here and may go first; m_bloc then reads null, commands are
        // dropped and the getters answer "nothing" or false.
        if (m_bloc)
            m_bloc->add(StartConversationWith{userId});
    }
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

// Bundles what a call to a member needs. Without a messenger bloc or an HTTP client the result is
// left at its defaults, with conversations null, which the detail view-model takes as calling
// being off.
OrganizationCallFlow::Deps organizationCallDeps(const std::shared_ptr<ViewModelSources> &src)
{
    OrganizationCallFlow::Deps deps;
    ServiceRegistry &registry = src->registry;
    MessengerBloc *messenger = registered<MessengerBloc>(registry);
    DioClient *dio = registered<DioClient>(registry);
    MessengerRemoteDataSource *realtime = registered<MessengerRemoteDataSource>(registry);
    if (!messenger || !dio)
        return deps;
    // Created without a parent, as the detail view-model takes it over. The check above comes
    // first so that an early return leaves no starter without an owner.
    deps.conversations = new MessengerConversationStarter(*messenger);
    // Counted at the moment of the call attempt, not when the page opens, so lines opened since
    // then are included.
    deps.lineCount = [] { return int(CallStateService::instance().allLines().size()); };
    // The page can outlive the client; the lambda keeps this guarded pointer, which turns null by
    // itself, instead of the raw one.
    QPointer<DioClient> client(dio);
    deps.post = [client](QString path, Json body) {
        return postThrough(client, std::move(path), std::move(body));
    };
    deps.sendInvite = [realtime](QString conversationId, QString roomName) {
        if (realtime)
            realtime->sendCallInvite(conversationId, roomName);
    };
    deps.push = pushOn(src->router());
    return deps;
}

void addViewModels(ViewModelFactories &factories, const SharedViewModelSources &src)
{
    // The factories run when a page opens, so the scope is looked up then and not at registration.
    // With no scope there is no bloc to show, and the factory returns null.
    factories.insert(QStringLiteral("OrganizationListScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         AppScope *scope = src->scope();
                         if (!scope)
                             return nullptr;
                         return std::make_unique<OrganizationListViewModel>(
                             OrganizationListViewModel::Deps{&scope->tenantBloc(),
                                                             pushAndWaitOn(src->router())});
                     });
    factories.insert(
        QStringLiteral("OrganizationDetailScreen"), [src](RoutePage &page) -> std::unique_ptr<QObject> {
            AppScope *scope = src->scope();
            if (!scope)
                return nullptr;
            // Filled by position: bloc, launcher, tenant id, call. The null launcher selects the
            // platform's own.
            return std::make_unique<OrganizationDetailViewModel>(OrganizationDetailViewModel::Deps{
                &scope->tenantBloc(), nullptr,
                page.arguments().value(QStringLiteral("organizationId")).toString(),
                organizationCallDeps(src)});
        });
    factories.insert(QStringLiteral("InviteScreen"), [src](RoutePage &page) -> std::unique_ptr<QObject> {
        AppScope *scope = src->scope();
        if (!scope)
            return nullptr;
        return std::make_unique<InviteViewModel>(InviteViewModel::Deps{
            &scope->tenantBloc(), goOn(src->router()), page.arguments().value(QStringLiteral("token")).toString()});
    });
}

void addServices(StartupRows &rows)
{
    rows.push_back(lazyRow<TenantRemoteDataSource>(39, BuiltFrom<DioClient>{}));
    // Registered under the interface, because that is the type the bloc's row below asks for.
    rows.push_back(lazyRow<ITenantRepository, TenantRepositoryImpl>(
        46, BuiltFrom<TenantRemoteDataSource, CacheService, SecureStorageService>{}));
    rows.push_back(factoryRow<TenantBloc>(90, BuiltFrom<ITenantRepository>{}));
}

// Nor the previous one's organisations.
void addSignOutSteps(SignOutRows &rows)
{
    // The step captures nothing and goes through a static reset, so it needs no particular bloc to
    // be at hand at sign-out.
    rows.push_back({kSignOutOrganisations, [](SignOutCleanup &steps, ServiceRegistry &, BoxStore &) {
                        steps.addSync(QStringLiteral("organisations state"), [] { TenantBloc::resetAll(); });
                    }});
}

} // namespace

const FeatureModule &tenantModule()
{
    // Built once, on the first call, and kept until the program ends, so callers may hold on to
    // the returned reference.
    static const FeatureModule module{
        .name = QStringLiteral("tenant"),
        .screens = {&tenantScreens()},
        .viewModels = addViewModels,
        .services = addServices,
        .signOutSteps = addSignOutSteps,
        .rootHolders = {{"TenantBloc", madeByRegistry<TenantBloc>}},
    };
    return module;
}

} // namespace orvel
