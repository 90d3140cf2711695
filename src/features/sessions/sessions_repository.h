/*
 * Declares the session data source, repository and bloc with their wiring but no requests: each
 * concrete class keeps just a reference to the layer below, and the bloc gives InertBloc the fixed
 * name "SessionsInitial".
 */
#pragma once

#include "features/shared/inert_bloc.h"

namespace orvel {

class DioClient;

// "/auth/sessions".
class SessionsRemoteDataSource
{
public:
    explicit SessionsRemoteDataSource(DioClient &dio) : m_dio(dio) {}

private:
    // Not owned: the client must outlive this object.
    DioClient &m_dio;
};

class ISessionRepository
{
public:
    virtual ~ISessionRepository() = default;
};

class SessionsRepositoryImpl final : public ISessionRepository
{
public:
    explicit SessionsRepositoryImpl(SessionsRemoteDataSource &remote) : m_remote(remote) {}

private:
    SessionsRemoteDataSource &m_remote;
};

class SessionsBloc : public InertBloc
{
    Q_OBJECT
public:
    explicit SessionsBloc(ISessionRepository &repository)
        : InertBloc(QStringLiteral("SessionsInitial")), m_repository(repository)
    {
    }

private:
    ISessionRepository &m_repository;
};

} // namespace orvel
