#pragma once

// The messenger's repository, mesh adapter and saved-messages migration as the registry builds
// them; all live with the data layer.
#include "features/messenger/data/hive_favorites_migration_service.h"
#include "features/messenger/data/mesh_messenger_adapter.h"
#include "features/messenger/data/messenger_repository_impl.h"
#include "features/messenger/domain/messenger_repository.h"
