#include "kyc_repository.h"
