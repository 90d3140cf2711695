#pragma once

// Ahead of the claims reader, which uses QStringList without including it.
#include <QStringList>

#include "core/api/jwt_payload.h"

#include <QString>
#include <optional>

namespace orvel {

// The user id ("sub") of an access token, or nullopt when the token is not three
// Base64url parts with a JSON object in the middle whose "sub" is a text.
inline std::optional<QString> userIdFromAccessToken(const QString &accessToken)
{
    const std::optional<Json> payload = jwtPayload(accessToken);
    return payload ? stringAt(*payload, "sub") : std::nullopt;
}

} // namespace orvel
