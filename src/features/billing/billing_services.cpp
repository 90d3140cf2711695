#include "billing_services.h"
