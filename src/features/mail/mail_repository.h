#pragma once

#include "core/utils/json.h"
#include "features/shared/inert_bloc.h"

#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class DioClient;

// How an outside mail program connects to the mailbox.
struct MailClientSettings
{
    QString host;
    qint64 imapPort = 0;
    qint64 smtpPort = 0;
    QString login;

    static MailClientSettings fromJson(const Json &json);
    bool operator==(const MailClientSettings &) const = default;
};

// The user's mailbox.
struct MailAccountEntity
{
    QString address;
    QString localpart;
    QString domain;
    QString status;
    std::optional<MailClientSettings> clientSettings;

    // Throws JsonFormatError naming the field that does not fit.
    static MailAccountEntity fromJson(const Json &json);
    bool operator==(const MailAccountEntity &) const = default;
};

class MailRemoteDataSource
{
public:
    explicit MailRemoteDataSource(DioClient &dio) : m_dio(dio) {}
    virtual ~MailRemoteDataSource() = default;

    // GET "/mail/account"; fails with ApiException when there is no mailbox (404) or the
    // request fails.
    virtual QCoro::Task<MailAccountEntity> getAccount();

private:
    DioClient &m_dio;
};

class IMailRepository
{
public:
    virtual ~IMailRepository() = default;
    virtual QCoro::Task<MailAccountEntity> getAccount() = 0;
};

class MailRepositoryImpl final : public IMailRepository
{
public:
    explicit MailRepositoryImpl(MailRemoteDataSource &remote) : m_remote(remote) {}
    QCoro::Task<MailAccountEntity> getAccount() override;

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
