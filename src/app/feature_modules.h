#pragma once

#include "core/modules/feature_module.h"

#include <vector>

namespace orvel {

// Every feature's module, in the order the client lists them.
const std::vector<const FeatureModule *> &featureModules();

// The view-model factory of every landed screen that takes one, by screen name, from every
// module. A factory gives null while what it needs is not there yet (before start-up
// finished).
ViewModelFactories viewModelFactories(ViewModelSources sources);

} // namespace orvel
