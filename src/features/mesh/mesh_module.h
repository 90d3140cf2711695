#pragma once

#include "core/modules/feature_module.h"
#include "features/mesh/data/mesh_bootstrap.h"

namespace orvel {

const FeatureModule &meshModule();

// The mesh as the registry has it, for the sign-in's start and tear-down of it; null for
// what is not registered.
MeshParts meshPartsOf(ServiceRegistry &registry);

} // namespace orvel
