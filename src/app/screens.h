#pragma once

#include "core/router/screen_table.h"

namespace orvel {

// The screen tables start-up walks: its own pages first, then each feature module's.
const std::vector<const ScreenTable *> &screenTables();

// The view of a route's screen: from the first table that knows it; a screen no table knows
// yet shows the placeholder page with its name and arguments.
QUrl componentForScreen(const QString &screen);

} // namespace orvel
