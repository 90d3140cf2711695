#include "tenant_repository.h"
