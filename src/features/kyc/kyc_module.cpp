/*
 * Describes the verification feature to the app as one FeatureModule: its screens, the view model
 * behind KycScreen, its services and a step for signing out. The functions here only register
 * things; the lambdas they hand over do their work later, when a page is made or a sign-out runs.
 */
#include "features/kyc/kyc_module.h"

#include "core/api/dio_client.h"
#include "core/modules/app_scope.h"
#include "core/router/router.h"
#include "core/services/sign_out_cleanup.h"
#include "core/storage/cache_service.h"
#include "features/kyc/data/kyc_remote_data_source.h"
#include "features/kyc/data/kyc_repository_impl.h"
#include "features/kyc/presentation/kyc_bloc.h"
#include "features/kyc/presentation/kyc_screens.h"
#include "features/kyc/presentation/kyc_view_model.h"

namespace orvel {

namespace {

void addViewModels(ViewModelFactories &factories, const SharedViewModelSources &src)
{
    // src is captured by value so the factory can outlive this call. The scope is looked up when a
    // page is made, and without one there is no view model.
    factories.insert(QStringLiteral("KycScreen"), [src](RoutePage &) -> std::unique_ptr<QObject> {
        AppScope *scope = src->scope();
        if (!scope)
            return nullptr;
        return std::make_unique<KycViewModel>(KycViewModel::Deps{&scope->kycBloc(), nullptr});
    });
}

void addServices(StartupRows &rows)
{
    rows.push_back(lazyRow<KycRemoteDataSource>(37, BuiltFrom<DioClient>{}));
    // The BuiltFrom types follow the constructor's parameters in order: the remote source first,
    // the cache second.
    rows.push_back(lazyRow<IKycRepository, KycRepositoryImpl>(
        44, BuiltFrom<KycRemoteDataSource, CacheService>{}));
    rows.push_back(factoryRow<KycBloc>(88, BuiltFrom<IKycRepository>{}));
}

// The next account must never see the previous one's verification status or applicant data.
void addSignOutSteps(SignOutRows &rows)
{
    // resetAll() is static, so the step needs neither the registry nor the box store.
    rows.push_back({kSignOutVerification, [](SignOutCleanup &steps, ServiceRegistry &, BoxStore &) {
                        steps.addSync(QStringLiteral("verification state"), [] { KycBloc::resetAll(); });
                    }});
}

} // namespace

const FeatureModule &kycModule()
{
    // Built on the first call and shared by later ones, so the returned reference stays valid.
    static const FeatureModule module{
        .name = QStringLiteral("kyc"),
        .screens = {&kycScreens()},
        .viewModels = addViewModels,
        .services = addServices,
        .signOutSteps = addSignOutSteps,
        .rootHolders = {{"KycBloc", madeByRegistry<KycBloc>}},
    };
    return module;
}

} // namespace orvel
