#pragma once

#include "features/shared/inert_bloc.h"

namespace orvel {

class DioClient;
class SecureStorageService;

// The account endpoints under "/auth/".
class AuthRemoteDataSource
{
public:
    explicit AuthRemoteDataSource(DioClient &dio) : m_dio(dio) {}
    DioClient &dio() const { return m_dio; }

private:
    DioClient &m_dio;
};

class IAuthRepository
{
public:
    virtual ~IAuthRepository() = default;
};

class AuthRepositoryImpl final : public IAuthRepository
{
public:
    AuthRepositoryImpl(AuthRemoteDataSource &remote, SecureStorageService &storage)
        : m_remote(remote), m_storage(storage)
    {
    }

private:
    AuthRemoteDataSource &m_remote;
    SecureStorageService &m_storage;
};

// The sign-in state holder. Its states are named like their classes; the root view reacts to
// exactly kSuccess and kLoggedOut.
class AuthBloc : public InertBloc
{
    Q_OBJECT
public:
    static inline const QString kInitial = QStringLiteral("AuthInitial");
    static inline const QString kSuccess = QStringLiteral("AuthSuccess");
    static inline const QString kLoggedOut = QStringLiteral("AuthLoggedOut");

    explicit AuthBloc(IAuthRepository &repository) : InertBloc(kInitial), m_repository(repository)
    {
    }

private:
    IAuthRepository &m_repository;
};

} // namespace orvel
