#pragma once

#include "core/utils/json.h"
#include "core/utils/json_bounded.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace orvel {

// The payload object of a JWT-shaped token ("header.payload.signature", Base64url), read
// without checking the signature: the client only looks at its own token's claims.
inline std::optional<Json> jwtPayload(const QString &token)
{
    const QStringList parts = token.split(u'.');
    if (parts.size() != 3)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(
        parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    auto payload = parseBoundedJson(*decoded);
    if (!payload || !payload->is_object())
        return std::nullopt;
    return payload;
}

} // namespace orvel
