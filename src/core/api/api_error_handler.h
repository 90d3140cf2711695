#pragma once

#include "core/api/api_exception.h"
#include "core/api/http_types.h"

namespace orvel {

// Turns a transport error of the HTTP client into the ApiException callers see.
class ApiErrorHandler
{
public:
    // Never throws.
    static ApiException handle(const HttpError &error) noexcept;
    // True for the ten generic status phrases ("bad request", ...), after trimming and
    // lower-casing.
    static bool isGenericStatusPhrase(const QString &text);
};

} // namespace orvel
