#pragma once

#include "core/utils/json.h"
#include "features/shared/inert_bloc.h"

#include <qcoro/qcorotask.h>

namespace orvel {

class CacheService;
class DioClient;

// The own profile on the service. Failures arrive as ApiException; an answer that is not a
// JSON object fails with JsonFormatError.
class ProfileRemoteDataSource
{
public:
    explicit ProfileRemoteDataSource(DioClient &dio) : m_dio(dio) {}
    virtual ~ProfileRemoteDataSource() = default;

    // GET "/profile".
    virtual QCoro::Task<Json> getProfile();
    // PUT "/profile" with the changed fields only.
    virtual QCoro::Task<Json> updateProfile(Json fields);
    // DELETE "/profile".
    virtual QCoro::Task<> deleteAccount();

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
