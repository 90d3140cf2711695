#include "sessions_repository.h"
