#pragma once

#include "core/modules/feature_module.h"

namespace orvel {

const FeatureModule &calendarModule();

// The registry's name of the calendar's list cache.
inline const QString kCalendarListCache = QStringLiteral("calendar");

} // namespace orvel
