#pragma once

// The mail feature's records, repository and inbox state holder in one include.
#include "features/mail/data/mail_remote_data_source.h"
#include "features/mail/domain/mail_entities.h"
#include "features/mail/presentation/mail_bloc.h"
