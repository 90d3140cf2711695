#pragma once

#include "core/modules/feature_module.h"

namespace orvel {

const FeatureModule &billingModule();

// The registry's name of the balance shown above every section.
inline const QString kGlobalBalance = QStringLiteral("globalBalance");

// The balance shown above every section, lent to the shell.
QObject *globalBalanceOf(ServiceRegistry &registry);

} // namespace orvel
