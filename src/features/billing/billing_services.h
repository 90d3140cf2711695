#pragma once

// The billing feature as the registry builds it.
#include "features/billing/data/billing_remote_data_source.h"
#include "features/billing/data/billing_repository_impl.h"
#include "features/billing/data/billing_socket_listener.h"
#include "features/billing/data/voice_billing_bridge.h"
#include "features/billing/domain/billing_event_bus.h"
#include "features/billing/domain/billing_repository.h"
#include "features/billing/presentation/billing_blocs.h"
#include "features/billing/presentation/insufficient_funds_sheet_presenter.h"
