/*
 * Links the onboarding QML plugin and builds, on the first call, one shared screen table.
 */
#include "onboarding_screens.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrvelId_OnboardingPlugin)

namespace orvel {

const ScreenTable &onboardingScreens()
{
    static const ScreenTable table =
        screenTable(QStringLiteral("qrc:/OrvelId/Onboarding/"), {"OnboardingDesktopScreen"});
    return table;
}

} // namespace orvel
