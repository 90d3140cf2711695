#pragma once

// The assistant's registered services.
#include "features/assistant/data/assistant_chat_api.h"
#include "features/assistant/data/assistant_draft_storage.h"
#include "features/assistant/data/assistant_instructions_repository.h"
