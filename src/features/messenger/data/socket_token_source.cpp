#include "socket_token_source.h"

#include "core/api/auth_interceptor.h"
#include "core/api/jwt_payload.h"
#include "core/services/secure_storage_service.h"
#include "core/utils/json.h"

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
    if (exp == payload->end() || !exp->is_number())
        return std::nullopt;
    const double seconds = exp->get<double>();
    // Far outside any real expiry: treated as unreadable rather than overflowing.
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e15)
        return std::nullopt;
    return qint64(std::floor(seconds));
}

bool tokenNeedsRenewal(const QString &token, const QDateTime &now)
{
    const auto exp = tokenExpiry(token);
    if (!exp)
        return false;
    return *exp - kRenewAheadSeconds <= now.toSecsSinceEpoch();
}

} // namespace orvel
