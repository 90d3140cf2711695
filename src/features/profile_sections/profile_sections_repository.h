#pragma once

// The registry's view of the profile sections: the REST source and the repository over it.
#include "features/profile_sections/data/profile_sections_remote_data_source.h"
#include "features/profile_sections/data/profile_sections_repository_impl.h"
#include "features/profile_sections/domain/profile_sections_repository.h"
