#pragma once

// The sign-in feature as the registry and the root view use it.
#include "features/auth/data/auth_models.h"
#include "features/auth/data/auth_remote_data_source.h"
#include "features/auth/data/auth_repository_impl.h"
#include "features/auth/presentation/auth_bloc.h"
