#pragma once

#include "core/modules/feature_module.h"

namespace orvel {

const FeatureModule &sharedMediaModule();

// The view-model of a conversation's shared media, for the pages that push it.
ViewModelFactory sharedMediaViewModel(const SharedViewModelSources &src);

} // namespace orvel
