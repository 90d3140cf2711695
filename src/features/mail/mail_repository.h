#pragma once

#include "features/shared/inert_bloc.h"

namespace orvel {

class DioClient;

class MailRemoteDataSource
{
public:
    explicit MailRemoteDataSource(DioClient &dio) : m_dio(dio) {}

private:
    DioClient &m_dio;
};

class IMailRepository
{
public:
    virtual ~IMailRepository() = default;
};

class MailRepositoryImpl final : public IMailRepository
{
public:
    explicit MailRepositoryImpl(MailRemoteDataSource &remote) : m_remote(remote) {}

private:
    MailRemoteDataSource &m_remote;
};

// The mailbox screen's state holder: starts on "INBOX" with nothing loaded.
class MailBloc : public InertBloc
{
    Q_OBJECT
public:
    explicit MailBloc(IMailRepository &repository)
        : InertBloc(QStringLiteral("MailState")), m_repository(repository)
    {
    }
    QString folder() const { return QStringLiteral("INBOX"); }

private:
    IMailRepository &m_repository;
};

} // namespace orvel
