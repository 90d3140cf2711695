/*
 * Makes the agent page available to the application. A startup row registers how to build an
 * AgentClient, and the view-model factory later looks that client up and wraps it in a run
 * function for AgentShellViewModel. The permission service, the lifecycle source and navigation
 * are passed along beside it. The factory depends on the row having registered the client first,
 * and without one it makes no view model.
 */
#include "features/agent_shell/agent_shell_module.h"

#include "core/api/dio_client.h"
#include "core/modules/service_registry.h"
#include "core/notifications/captured/notification_store.h"
#include "core/router/router.h"
#include "features/agent_shell/data/agent_client.h"
#include "features/agent_shell/presentation/agent_shell_screens.h"
#include "features/agent_shell/presentation/agent_shell_view_model.h"

namespace orvel {

namespace {

void addViewModels(ViewModelFactories &factories, const SharedViewModelSources &src)
{
    // The agent shell: runs through the registered agent client, a conversation per page.
    factories.insert(QStringLiteral("AgentShellHomeScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         AgentClient *agent = registered<AgentClient>(src->registry);
                         if (!agent)
                             return nullptr;
                         AgentShellViewModel::Deps d;
                         // The closure keeps a plain pointer, so the registered client must
                         // outlive every view model made here.
                         d.run = [agent](QString goal, std::optional<QString> id) {
                             return agent->runAgent(std::move(goal), std::move(id));
                         };
                         // May be null; the view model then polls nothing and its banner stays
                         // hidden.
                         d.permission =
                             registered<captured::NotificationPermissionService>(src->registry);
                         d.lifecycle = &src->lifecycle;
                         d.go = goOn(src->router());
                         return std::make_unique<AgentShellViewModel>(std::move(d));
                     });
}

void addServices(StartupRows &rows)
{
    rows.push_back({.row = 26, .run = [](StartupContext &c) {
                        ServiceRegistry &sl = c.registry;
                        // The closure captures the registry, not the startup context, because it
                        // can run after this row has finished. DioClient is looked up only inside
                        // it, and AgentClient keeps just a reference to the HTTP client, which
                        // therefore has to live at least as long.
                        lazy<AgentClient>(sl, [&sl] {
                            return std::make_unique<AgentClient>(sl.get<DioClient>().rawClient());
                        });
                    }});
}

} // namespace

const FeatureModule &agentShellModule()
{
    // Built once, on the first call, so the returned reference stays valid for the rest of the
    // program.
    static const FeatureModule module{
        .name = QStringLiteral("agent_shell"),
        .screens = {&agentShellScreens()},
        .viewModels = addViewModels,
        .services = addServices,
    };
    return module;
}

} // namespace orvel
