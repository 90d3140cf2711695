/*
 * Chains the tenant classes by constructor injection: the data source holds the HTTP client, the
 * repository holds the data source, cache and secure storage, and the bloc sees the repository
 * only through its interface. All of these are plain references, so whatever is passed in must
 * outlive the object that receives it.
 */
#pragma once

#include "features/shared/inert_bloc.h"

namespace orvel {

class CacheService;
class DioClient;
class SecureStorageService;

class TenantRemoteDataSource
{
public:
    explicit TenantRemoteDataSource(DioClient &dio) : m_dio(dio) {}

private:
    DioClient &m_dio;
};

class ITenantRepository
{
public:
    virtual ~ITenantRepository() = default;
};

class TenantRepositoryImpl final : public ITenantRepository
{
public:
    TenantRepositoryImpl(TenantRemoteDataSource &remote, CacheService &cache,
                         SecureStorageService &storage)
        : m_remote(remote), m_cache(cache), m_storage(storage)
    {
    }

private:
    TenantRemoteDataSource &m_remote;
    CacheService &m_cache;
    SecureStorageService &m_storage;
};

class TenantBloc : public InertBloc
{
    Q_OBJECT
public:
    explicit TenantBloc(ITenantRepository &repository)
        : InertBloc(QStringLiteral("TenantInitial")), m_repository(repository)
    {
    }

private:
    ITenantRepository &m_repository;
};

} // namespace orvel
