#include "features/billing/billing_module.h"

#include "core/api/dio_client.h"
#include "core/modules/service_registry.h"
#include "core/router/router.h"
#include "core/services/sign_out_cleanup.h"
#include "features/billing/data/billing_remote_data_source.h"
#include "features/billing/data/billing_repository_impl.h"
#include "features/billing/data/billing_socket_listener.h"
#include "features/billing/data/voice_billing_bridge.h"
#include "features/billing/domain/billing_event_bus.h"
#include "features/billing/domain/billing_repository.h"
#include "features/billing/presentation/billing_blocs.h"
#include "features/billing/presentation/billing_screens.h"
#include "features/billing/presentation/insufficient_funds_sheet_presenter.h"
#include "features/billing/presentation/screens/ai_toggles_view_model.h"
#include "features/billing/presentation/screens/pricebook_view_model.h"
#include "features/billing/presentation/screens/transactions_view_model.h"
#include "features/billing/presentation/screens/wallet_view_model.h"

namespace orvel {

namespace {

void addViewModels(ViewModelFactories &factories, const SharedViewModelSources &src)
{
    // Billing screens: each makes its own state holders, never the shell's balance.
    factories.insert(QStringLiteral("WalletScreen"),
                     [src](RoutePage &page) -> std::unique_ptr<QObject> {
                         WalletViewModel::Deps deps;
                         deps.balance = src->registry.create<BalanceBloc>();
                         deps.packages = src->registry.create<PackagesBloc>();
                         const QVariant preferred =
                             page.arguments().value(QStringLiteral("preferred"));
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
}

void addServices(StartupRows &rows)
{
    // The sheet the HTTP client shows when the wallet cannot pay for a request.
    rows.push_back({.row = 23, .run = [](StartupContext &c) {
                        c.insufficientFunds = std::make_shared<InsufficientFundsSheetPresenter>(
                            c.env.rootWindow, c.env.pushLocation);
                    }});
    rows.push_back(lazyRow<BillingRemoteDataSource>(63, BuiltFrom<DioClient>{}));
    rows.push_back(lazyRow<BillingRepository, BillingRepositoryImpl>(
        64, BuiltFrom<BillingRemoteDataSource>{}));
    rows.push_back(lazyRow<BillingEventBus>(65));
    rows.push_back(lazyRow<BillingSocketListener>(66, BuiltFrom<BillingEventBus>{}));
    rows.push_back({.row = 67, .run = [](StartupContext &c) {
                        ServiceRegistry &sl = c.registry;
                        factory<VoiceBillingBridge>(sl, [&sl] {
                            return std::make_unique<VoiceBillingBridge>(
                                sl.get<DioClient>(), sl.get<BillingEventBus>(), 10000);
                        });
                    }});
    rows.push_back(factoryRow<BalanceBloc>(97, BuiltFrom<BillingEventBus, BillingRepository>{}));
    rows.push_back(factoryRow<PackagesBloc>(98, BuiltFrom<BillingRepository>{}));
    rows.push_back(factoryRow<TogglesBloc>(99, BuiltFrom<BillingRepository>{}));
    rows.push_back(factoryRow<TransactionsBloc>(100, BuiltFrom<BillingRepository>{}));
    rows.push_back({.row = 101, .run = [](StartupContext &c) {
                        ServiceRegistry &sl = c.registry;
                        lazy<BalanceBloc>(
                            sl,
                            [&sl] {
                                auto bloc = std::make_unique<BalanceBloc>(
                                    sl.get<BillingEventBus>(), sl.get<BillingRepository>());
                                bloc->add(LoadBalance{});
                                return bloc;
                            },
                            kGlobalBalance);
                    }});
}

// Nor the previous one's balance; answers still on their way are dropped.
void addSignOutSteps(SignOutRows &rows)
{
    rows.push_back({kSignOutBalance, [](SignOutCleanup &steps, ServiceRegistry &sl, BoxStore &) {
                        steps.addSync(QStringLiteral("global balance"), [&sl] {
                            if (sl.isBuilt<BalanceBloc>(kGlobalBalance))
                                sl.get<BalanceBloc>(kGlobalBalance).reset();
                        });
                    }});
}

} // namespace

const FeatureModule &billingModule()
{
    static const FeatureModule module{
        .name = QStringLiteral("billing"),
        .screens = {&billingScreens()},
        .viewModels = addViewModels,
        .services = addServices,
        .signOutSteps = addSignOutSteps,
    };
    return module;
}

QObject *globalBalanceOf(ServiceRegistry &registry)
{
    return &registry.get<BalanceBloc>(kGlobalBalance);
}

} // namespace orvel
