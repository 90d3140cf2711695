#pragma once

#include "core/modules/feature_module.h"

namespace orvel {

const FeatureModule &notesModule();

// The registry's name of the notes' list cache.
inline const QString kNotesListCache = QStringLiteral("notes");

} // namespace orvel
