#pragma once

#include "features/shared/inert_bloc.h"

namespace orvel {

class CacheService;
class DioClient;

class ProfileRemoteDataSource
{
public:
    explicit ProfileRemoteDataSource(DioClient &dio) : m_dio(dio) {}

private:
    DioClient &m_dio;
};

class IProfileRepository
{
public:
    virtual ~IProfileRepository() = default;
};

class ProfileRepositoryImpl final : public IProfileRepository
{
public:
    ProfileRepositoryImpl(ProfileRemoteDataSource &remote, CacheService &cache)
        : m_remote(remote), m_cache(cache)
    {
    }

private:
    ProfileRemoteDataSource &m_remote;
    CacheService &m_cache;
};

class ProfileBloc : public InertBloc
{
    Q_OBJECT
public:
    explicit ProfileBloc(IProfileRepository &repository)
        : InertBloc(QStringLiteral("ProfileInitial")), m_repository(repository)
    {
    }

private:
    IProfileRepository &m_repository;
};

} // namespace orvel
