/*
 * Gives access to the one description of the voice-enrollment feature.
 */
#pragma once

#include "core/modules/feature_module.h"

namespace orvel {

const FeatureModule &voiceEnrollmentModule();

} // namespace orvel
