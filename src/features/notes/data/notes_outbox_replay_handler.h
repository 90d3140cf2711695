#pragma once

#include "core/utils/alive_token.h"
#include "core/storage/outbox_replay.h"

namespace orvel {

class NotesLocalDataSource;
class NotesRemoteDataSource;
class OutboxQueue;

// Sends queued note changes. After a create or update it takes the service's "updatedAt"
// and clears the note's pending mark once nothing else of the note waits; a refused update
// leaves the service's copy on the note for the user to decide.
class NotesOutboxReplayHandler : public OutboxReplayHandler
{
public:
    NotesOutboxReplayHandler(NotesRemoteDataSource &remote, NotesLocalDataSource &local,
                             OutboxQueue &queue)
        : m_remote(remote), m_local(local), m_queue(queue)
    {
    }
    QString feature() const override { return QStringLiteral("notes"); }
    QCoro::Task<OutboxReplayResult> replay(OutboxOp op) override;

private:
    NotesRemoteDataSource &m_remote;
    NotesLocalDataSource &m_local;
    OutboxQueue &m_queue;
    AliveToken m_alive;
};

} // namespace orvel
