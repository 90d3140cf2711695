#pragma once

#include "features/shared/inert_bloc.h"

#include <QUrl>
#include <QVariantMap>
#include <optional>

namespace orvel {

class Clock;
class DioClient;
class SecureStorageService;

// The consent request another application makes, read from a location's query.
struct OAuthAuthorizeParams
{
    QString clientId;
    QString redirectUri;
    QString scope;
    QString responseType = QStringLiteral("code");
    std::optional<QString> state;
    std::optional<QString> codeChallenge;
    std::optional<QString> codeChallengeMethod;
    std::optional<QString> nonce;

    // Missing keys take their defaults; never fails.
    static OAuthAuthorizeParams fromUri(const QUrl &location);
    // Under the query's own key names; absent optional values are left out.
    QVariantMap toVariantMap() const;
    bool operator==(const OAuthAuthorizeParams &) const = default;
};

class OAuthRemoteDatasource
{
public:
    explicit OAuthRemoteDatasource(DioClient &dio) : m_dio(dio) {}

private:
    DioClient &m_dio;
};

class OAuthRepository
{
public:
    virtual ~OAuthRepository() = default;
};

class OAuthRepositoryImpl final : public OAuthRepository
{
public:
    explicit OAuthRepositoryImpl(OAuthRemoteDatasource &remote) : m_remote(remote) {}

private:
    OAuthRemoteDatasource &m_remote;
};

// The slot "oauth_pending_v1" of the encrypted store.
class SecureStorageOAuthPending
{
public:
    explicit SecureStorageOAuthPending(SecureStorageService &storage) : m_storage(storage) {}
    SecureStorageService &storage() const { return m_storage; }

private:
    SecureStorageService &m_storage;
};

// One parked authorization request, kept across sign-in for a short while.
class OAuthPendingRequest
{
public:
    // How long a parked request stays valid.
    static constexpr qint64 kValidMicros = 300'000'000;

    OAuthPendingRequest(SecureStorageOAuthPending slot, Clock &clock) : m_slot(slot), m_clock(clock)
    {
    }

    // Parks `location` with the local time now, replacing any earlier one. Throws when the
    // store cannot be written.
    void save(const QString &location);
    // Reads and always clears the slot; the location when it was parked less than 300 s ago
    // and not in the future. Throws only when the store cannot be read.
    std::optional<QString> consume();

private:
    SecureStorageOAuthPending m_slot;
    Clock &m_clock;
};

// The consent state holder; a new one for each consent page, closed with it.
class OAuthAuthorizeBloc : public InertBloc
{
    Q_OBJECT
public:
    explicit OAuthAuthorizeBloc(OAuthRepository &repository)
        : InertBloc(QStringLiteral("OAuthInitial")), m_repository(repository)
    {
    }

private:
    OAuthRepository &m_repository;
};

} // namespace orvel
