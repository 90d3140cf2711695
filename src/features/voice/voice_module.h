/*
 * Gives the voice feature's screens, view models and services as one module.
 */
#pragma once

#include "core/modules/feature_module.h"

namespace orvel {

const FeatureModule &voiceModule();

} // namespace orvel
