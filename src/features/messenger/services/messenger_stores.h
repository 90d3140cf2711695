#pragma once

// The messenger's stores as the registry builds them; all live with the data layer.
#include "features/messenger/data/messenger_cache_service.h"
#include "features/messenger/data/messenger_small_stores.h"
#include "features/messenger/data/pending_mesh_send_queue.h"
#include "features/messenger/data/pending_message_service.h"
