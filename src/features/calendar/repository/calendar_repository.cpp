#include "calendar_repository.h"
