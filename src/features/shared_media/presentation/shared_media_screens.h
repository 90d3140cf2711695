#pragma once

#include "core/router/screen_table.h"

namespace orvel {

// The shared media page of a conversation.
const ScreenTable &sharedMediaScreens();

} // namespace orvel
