#pragma once

#include <QString>
#include <functional>

namespace orvel {

class NotesLocalDataSource;
class NotesRemoteDataSource;
class OutboxQueue;

class INotesRepository
{
public:
    virtual ~INotesRepository() = default;
};

// Local-first notes: changes land locally with an outbox record, the replay sends them.
class NotesRepositoryImpl final : public INotesRepository
{
public:
    NotesRepositoryImpl(NotesLocalDataSource &local, NotesRemoteDataSource &remote,
                        OutboxQueue &outbox, std::function<QString()> newId)
        : m_local(local), m_remote(remote), m_outbox(outbox), m_newId(std::move(newId))
    {
    }

private:
    NotesLocalDataSource &m_local;
    NotesRemoteDataSource &m_remote;
    OutboxQueue &m_outbox;
    std::function<QString()> m_newId;
};

} // namespace orvel
