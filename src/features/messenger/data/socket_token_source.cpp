/*
 * Answers token requests by asking the secure storage or the auth interceptor on each call,
 * keeping no copy here, and judges from a token's own "exp" claim whether it is due for renewal.
 * tokenNeedsRenewal builds on tokenExpiry, which gives nothing for a token it cannot read.
 */
#include "socket_token_source.h"

#include "core/api/auth_interceptor.h"
#include "core/api/jwt_payload.h"
#include "core/services/secure_storage_service.h"
#include "core/utils/json.h"
#include "core/utils/json_integer.h"

#include <QByteArray>
#include <QStringList>
#include <cmath>

namespace orvel {

namespace {
constexpr qint64 kRenewAheadSeconds = 30;
} // namespace

std::optional<QString> StoredSocketTokenSource::accessToken() const
{
    return m_storage.getAccessToken();
}

QCoro::Task<std::optional<QString>> StoredSocketTokenSource::renewAccessToken()
{
    co_return co_await m_auth.refreshAccessToken();
}

bool StoredSocketTokenSource::hasSession() const
{
    return m_storage.hasRefreshToken();
}

std::optional<qint64> tokenExpiry(const QString &token)
{
    const auto payload = jwtPayload(token);
    if (!payload)
        return std::nullopt;
    const auto exp = payload->find("exp");
    if (exp == payload->end())
        return std::nullopt;
    // Far outside any real expiry: treated as unreadable rather than overflowing.
    return integerFromJson(*exp, {.dropFraction = true,
                                  .min = -1'000'000'000'000'000,
                                  .max = 1'000'000'000'000'000});
}

bool tokenNeedsRenewal(const QString &token, const QDateTime &now)
{
    const auto exp = tokenExpiry(token);
    if (!exp)
        return false;
    // With an "exp" of 1000, renewal is due from second 970 on, while 969 still passes. The bounds
    // in tokenExpiry keep this subtraction from overflowing.
    return *exp - kRenewAheadSeconds <= now.toSecsSinceEpoch();
}

} // namespace orvel
