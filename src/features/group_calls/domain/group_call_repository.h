#pragma once

#include "features/group_calls/domain/group_call.h"

#include <qcoro/qcorotask.h>

namespace orvel {

class GroupCallRepository
{
public:
    virtual ~GroupCallRepository() = default;
    // The running group calls that include the signed-in user; no cache, no retry.
    virtual QCoro::Task<QList<GroupCall>> getActiveCallsForMe() = 0;
};

} // namespace orvel
