#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class AuthInterceptor;
class SecureStorageService;

// Where the realtime connection gets its access token for reconnections: the stored token and
// the HTTP stack's one shared renewal.
class SocketTokenSource
{
public:
    virtual ~SocketTokenSource() = default;

    // The stored access token, if any.
    virtual std::optional<QString> accessToken() const = 0;
    // A new access token through the shared renewal (one at a time across the client);
    // nothing when none came.
    virtual QCoro::Task<std::optional<QString>> renewAccessToken() = 0;
    // Whether a session is still stored: after a failed renewal it tells a passing failure
    // (try again later) from a signed-out user (stop).
    virtual bool hasSession() const = 0;
};

// The production source over the encrypted store and the HTTP stack's token renewal.
class StoredSocketTokenSource final : public SocketTokenSource
{
public:
    StoredSocketTokenSource(SecureStorageService &storage, AuthInterceptor &auth)
        : m_storage(storage), m_auth(auth)
    {
    }

    std::optional<QString> accessToken() const override;
    QCoro::Task<std::optional<QString>> renewAccessToken() override;
    bool hasSession() const override;

private:
    SecureStorageService &m_storage;
    AuthInterceptor &m_auth;
};

// The "exp" claim (seconds since the epoch) of a JWT-shaped token, when readable.
std::optional<qint64> tokenExpiry(const QString &token);

// Whether a token must be renewed before it is presented at `now`: its "exp" has passed or
// passes within 30 s. A token without a readable "exp" counts as valid.
bool tokenNeedsRenewal(const QString &token, const QDateTime &now);

} // namespace orvel
