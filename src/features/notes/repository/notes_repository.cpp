#include "notes_repository.h"
