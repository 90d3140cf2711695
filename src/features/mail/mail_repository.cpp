#include "mail_repository.h"
