/*
 * Links in the QML plugin of the organisation screens and builds their screen table once, on first
 * use.
 */
#include "tenant_screens.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrvelId_TenantPlugin)

namespace orvel {

const ScreenTable &tenantScreens()
{
    static const ScreenTable table =
        screenTable(QStringLiteral("qrc:/OrvelId/Tenant/"),
                    {"OrganizationListScreen", "OrganizationDetailScreen", "InviteScreen"});
    return table;
}

} // namespace orvel
