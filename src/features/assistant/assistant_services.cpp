#include "assistant_services.h"
