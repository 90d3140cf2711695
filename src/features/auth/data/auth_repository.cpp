#include "auth_repository.h"
