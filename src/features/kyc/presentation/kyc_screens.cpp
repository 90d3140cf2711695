/*
 * Links in the static QML plugin of the verification screens and builds their screen table once,
 * on first use.
 */
#include "kyc_screens.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrvelId_KycPlugin)

namespace orvel {

const ScreenTable &kycScreens()
{
    static const ScreenTable table = screenTable(QStringLiteral("qrc:/OrvelId/Kyc/"),
                                                 {"KycScreen", "KycWebViewScreen"});
    return table;
}

} // namespace orvel
