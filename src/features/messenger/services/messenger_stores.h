#pragma once

// The messenger's stores as the registry builds them: the box-backed ones live with the data
// layer; the mesh send queue is kept in memory here.
#include "features/messenger/data/messenger_cache_service.h"
#include "features/messenger/data/messenger_small_stores.h"
#include "features/messenger/data/pending_message_service.h"

namespace orvel {

// Texts waiting for a reachable mesh peer; in memory only.
class PendingMeshSendQueue
{
};

} // namespace orvel
