#include "features/dashboard/dashboard_module.h"

#include "features/dashboard/presentation/shell_screens.h"

namespace orvel {

namespace {

} // namespace

const FeatureModule &dashboardModule()
{
    static const FeatureModule module{
        .name = QStringLiteral("dashboard"),
        .screens = {&shellScreens()},
    };
    return module;
}

} // namespace orvel
