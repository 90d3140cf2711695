#include "shell_screens.h"

// The view's module is imported by shell_wiring.cpp, which start-up always links.

namespace orvel {

const ScreenTable &shellScreens()
{
    static const ScreenTable table =
        screenTable(QStringLiteral("qrc:/OrvelId/Dashboard/"), {"DesktopShell"});
    return table;
}

} // namespace orvel
