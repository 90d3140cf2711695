#include "billing_screens.h"

// The module's QML plugin is imported once, by the settings screens (its balance chip).

namespace orvel {

const ScreenTable &billingScreens()
{
    static const ScreenTable table =
        screenTable(QStringLiteral("qrc:/OrvelId/Billing/"),
                    {"WalletScreen", "TransactionsScreen", "PricebookScreen", "AiTogglesScreen"});
    return table;
}

} // namespace orvel
