/*
 * Gives access to the one shared description of the onboarding module.
 */
#pragma once

#include "core/modules/feature_module.h"

namespace orvel {

const FeatureModule &onboardingModule();

} // namespace orvel
