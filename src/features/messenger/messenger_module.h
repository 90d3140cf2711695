#pragma once

#include "core/modules/feature_module.h"

namespace orvel {

const FeatureModule &messengerModule();

// The one messenger state holder, lent to the shell.
QObject *messengerBlocOf(ServiceRegistry &registry);

} // namespace orvel
