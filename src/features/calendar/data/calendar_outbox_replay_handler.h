#pragma once

#include "core/utils/alive_token.h"
#include "core/storage/outbox_replay.h"

namespace orvel {

class CalendarLocalDataSource;
class CalendarRemoteDataSource;
class OutboxQueue;

// Sends queued calendar changes. After a create or update it takes the service's
// "updatedAt" and clears the event's pending mark once nothing else of the event waits; a
// refused update leaves the service's copy on the event for the user to decide.
class CalendarOutboxReplayHandler : public OutboxReplayHandler
{
public:
    CalendarOutboxReplayHandler(CalendarRemoteDataSource &remote, CalendarLocalDataSource &local,
                                OutboxQueue &queue)
        : m_remote(remote), m_local(local), m_queue(queue)
    {
    }
    QString feature() const override { return QStringLiteral("calendar"); }
    QCoro::Task<OutboxReplayResult> replay(OutboxOp op) override;

private:
    CalendarRemoteDataSource &m_remote;
    CalendarLocalDataSource &m_local;
    OutboxQueue &m_queue;
    AliveToken m_alive;
};

} // namespace orvel
