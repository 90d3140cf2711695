#pragma once

#include "core/storage/outbox_replay.h"

namespace orvel {

class NotesLocalDataSource;
class NotesRemoteDataSource;

// Sends queued note changes; after a create or update it takes the service's "updatedAt"
// and clears the note's pending mark.
class NotesOutboxReplayHandler : public OutboxReplayHandler
{
public:
    NotesOutboxReplayHandler(NotesRemoteDataSource &remote, NotesLocalDataSource &local)
        : m_remote(remote), m_local(local)
    {
    }
    QString feature() const override { return QStringLiteral("notes"); }
    QCoro::Task<OutboxReplayResult> replay(OutboxOp op) override;

private:
    void clearPending(const QString &id, const Json &answer);

    NotesRemoteDataSource &m_remote;
    NotesLocalDataSource &m_local;
};

} // namespace orvel
