#pragma once

#include "core/storage/outbox_replay.h"

namespace orvel {

class MessengerRemoteDataSource;

// Sends queued answers to contact requests ("accept" or "reject" in the payload's
// "action"); a request the service no longer has or already settled counts as done.
class ContactsOutboxReplayHandler : public OutboxReplayHandler
{
public:
    explicit ContactsOutboxReplayHandler(MessengerRemoteDataSource &remote) : m_remote(remote) {}
    QString feature() const override { return QStringLiteral("contacts"); }
    QCoro::Task<OutboxReplayResult> replay(OutboxOp op) override;

private:
    MessengerRemoteDataSource &m_remote;
};

} // namespace orvel
