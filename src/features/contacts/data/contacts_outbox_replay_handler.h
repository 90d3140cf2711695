#pragma once

#include "core/utils/alive_token.h"
#include "core/storage/outbox_replay.h"

namespace orvel {

class ContactsLocalDataSource;
class MessengerRemoteDataSource;

// Sends queued answers to contact requests ("accept" or "reject" in the payload's
// "action"); a request the service no longer has or already settled counts as done. Once an
// acceptance is settled the contact loses its pending mark and gains the conversation the
// service opened.
class ContactsOutboxReplayHandler : public OutboxReplayHandler
{
public:
    ContactsOutboxReplayHandler(MessengerRemoteDataSource &remote, ContactsLocalDataSource &local)
        : m_remote(remote), m_local(local)
    {
    }
    QString feature() const override { return QStringLiteral("contacts"); }
    QCoro::Task<OutboxReplayResult> replay(OutboxOp op) override;

private:
    void settleAcceptance(const QString &requestId, const Json &answer);

    MessengerRemoteDataSource &m_remote;
    ContactsLocalDataSource &m_local;
    AliveToken m_alive;
};

} // namespace orvel
