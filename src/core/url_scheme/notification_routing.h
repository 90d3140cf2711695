#pragma once

#include <QString>
#include <optional>

namespace orvel {

// Where a clicked notification leads: its payload is "kind:id" (the kind ends at the first
// colon; the id is the rest, colons included).
struct NotificationRouting
{
    static std::optional<QString> routeFor(const QString &payload);
};

} // namespace orvel
