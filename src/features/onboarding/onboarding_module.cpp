/*
 * Describes onboarding to the application as one module: its screen table and a factory that makes
 * the view model for the desktop screen.
 */
#include "features/onboarding/onboarding_module.h"

#include "core/router/router.h"
#include "features/onboarding/presentation/onboarding_screens.h"
#include "features/onboarding/presentation/onboarding_view_model.h"

namespace orvel {

namespace {

void addViewModels(ViewModelFactories &factories, const SharedViewModelSources &src)
{
    // Captures src by value because the factory may run after this function has returned. The
    // empty dependencies make OnboardingViewModel fall back to the platform's own.
    factories.insert(QStringLiteral("OnboardingDesktopScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         return std::make_unique<OnboardingViewModel>(
                             OnboardingViewModel::Deps{src->secureStorage(), nullptr, {}, nullptr});
                     });
}

} // namespace

const FeatureModule &onboardingModule()
{
    static const FeatureModule module{
        .name = QStringLiteral("onboarding"),
        .screens = {&onboardingScreens()},
        .viewModels = addViewModels,
    };
    return module;
}

} // namespace orvel
