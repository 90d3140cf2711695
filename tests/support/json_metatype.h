#pragma once

#include "core/utils/json.h"

#include <QMetaType>

// JSON values as test data columns; declared once so any test files can share a build unit.
Q_DECLARE_METATYPE(orvel::Json)
