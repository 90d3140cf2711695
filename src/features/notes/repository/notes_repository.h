#pragma once

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace orvel {

class NotesLocalDataSource;
class NotesRemoteDataSource;
class OutboxQueue;

class INotesRepository
{
public:
    virtual ~INotesRepository() = default;

    // Pulls the service's notes into the store; never fails.
    virtual QCoro::Task<> refresh() = 0;
};

// Local-first notes: changes land locally with an outbox record, the replay sends them.
class NotesRepositoryImpl final : public INotesRepository
{
public:
    // The refresh reads at most this many pages; with more it keeps local notes it did not see.
    static constexpr int kMaxPages = 50;

    NotesRepositoryImpl(NotesLocalDataSource &local, NotesRemoteDataSource &remote,
                        OutboxQueue &outbox, std::function<QString()> newId)
        : m_local(local), m_remote(remote), m_outbox(outbox), m_newId(std::move(newId))
    {
    }

    QCoro::Task<> refresh() override;

private:
    NotesLocalDataSource &m_local;
    NotesRemoteDataSource &m_remote;
    OutboxQueue &m_outbox;
    std::function<QString()> m_newId;
};

} // namespace orvel
