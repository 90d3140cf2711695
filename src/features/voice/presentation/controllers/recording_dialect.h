#pragma once

#include "core/utils/json.h"

#include <QString>
#include <optional>

namespace orvel {

// The two forms of the recording packets: the server form ("srv_rec_...") and the legacy
// form older peers understand. A server-form packet travels with a legacy twin marked
// "srvRec": true.
class RecordingDialect
{
public:
    static std::optional<QString> serverTypeFor(const QString &legacyType);
    static std::optional<QString> legacyTypeFor(const QString &serverType);
    static bool isTwin(const Json &packet);
    static std::optional<Json> twinFor(const Json &packet);
};

} // namespace orvel
