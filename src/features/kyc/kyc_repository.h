/*
 * Declares a chain of verification classes joined by references, from the HTTP client up to a bloc
 * on InertBloc started with "KycInitial", and makes no requests itself. They own none of what they
 * refer to, so it has to outlive them.
 */
#pragma once

#include "features/shared/inert_bloc.h"

namespace orvel {

class CacheService;
class DioClient;

class KycRemoteDataSource
{
public:
    explicit KycRemoteDataSource(DioClient &dio) : m_dio(dio) {}

private:
    DioClient &m_dio;
};

class IKycRepository
{
public:
    virtual ~IKycRepository() = default;
};

class KycRepositoryImpl final : public IKycRepository
{
public:
    KycRepositoryImpl(KycRemoteDataSource &remote, CacheService &cache)
        : m_remote(remote), m_cache(cache)
    {
    }

private:
    KycRemoteDataSource &m_remote;
    CacheService &m_cache;
};

class KycBloc : public InertBloc
{
    Q_OBJECT
public:
    explicit KycBloc(IKycRepository &repository)
        : InertBloc(QStringLiteral("KycInitial")), m_repository(repository)
    {
    }

private:
    IKycRepository &m_repository;
};

} // namespace orvel
