#include "profile_repository.h"
