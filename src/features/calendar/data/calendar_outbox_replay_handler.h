#pragma once

#include "core/storage/outbox_replay.h"

namespace orvel {

class CalendarRemoteDataSource;

// Sends queued calendar changes; the answer is not used and nothing local changes.
class CalendarOutboxReplayHandler : public OutboxReplayHandler
{
public:
    explicit CalendarOutboxReplayHandler(CalendarRemoteDataSource &remote) : m_remote(remote) {}
    QString feature() const override { return QStringLiteral("calendar"); }
    QCoro::Task<OutboxReplayResult> replay(OutboxOp op) override;

private:
    CalendarRemoteDataSource &m_remote;
};

} // namespace orvel
