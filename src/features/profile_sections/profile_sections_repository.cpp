#include "profile_sections_repository.h"
