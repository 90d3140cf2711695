#pragma once

#include "core/modules/startup_rows.h"
// The registry's named entries and the assistant's lookups, for whoever reads the registry.
#include "features/assistant/assistant_module.h"
#include "features/billing/billing_module.h"
#include "features/calendar/calendar_module.h"
#include "features/notes/notes_module.h"

#include <qcoro/qcorotask.h>

namespace orvel {

class ServiceRegistry;

// Fills the registry with the rows of the shared services and of every feature module, in
// their fixed order, opening the boxes the services need, then boots the outbox (in-flight
// records back to pending, the modules' replay handlers, the connectivity watcher) and starts
// a first drain without waiting for it. Catches nothing: a box that cannot
// be opened, the outbox boot, or an entry built at its row may fail it.
QCoro::Task<> setupDependencies(ServiceRegistry &registry, AppEnvironment &env);

} // namespace orvel
