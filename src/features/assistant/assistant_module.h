#pragma once

#include "core/modules/feature_module.h"
#include "features/assistant/domain/tools/assistant_tool_services.h"

namespace orvel {

const FeatureModule &assistantModule();

// The services the assistant's tools call, looked up in the registry when a call needs one;
// what is not registered answers null.
AssistantToolServices assistantToolServices(ServiceRegistry &registry);

} // namespace orvel
