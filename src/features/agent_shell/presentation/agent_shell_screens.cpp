/*
 * Provides the agent page's one-entry screen table, built on first use, and pulls in its
 * statically linked QML plugin.
 */
#include "agent_shell_screens.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrvelId_AgentShellPlugin)

namespace orvel {

const ScreenTable &agentShellScreens()
{
    static const ScreenTable table =
        screenTable(QStringLiteral("qrc:/OrvelId/AgentShell/"), {"AgentShellHomeScreen"});
    return table;
}

} // namespace orvel
