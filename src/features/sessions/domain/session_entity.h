#pragma once

#include "core/utils/iso_date_time.h"
#include "core/utils/json.h"

#include <QString>
#include <optional>

namespace orvel {

// One session the service holds for the account: a signed-in device or client.
struct SessionEntity
{
    QString id;
    std::optional<QString> device;
    std::optional<QString> ip;
    std::optional<QString> location;
    IsoDateTime createdAt;
    std::optional<IsoDateTime> lastActiveAt;
    bool isCurrent = false;

    // Throws JsonFormatError naming the field: a missing "id"/"createdAt", or any key of
    // another type than its own.
    static SessionEntity fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const SessionEntity &) const = default;
};

size_t qHash(const SessionEntity &s, size_t seed = 0);

} // namespace orvel
