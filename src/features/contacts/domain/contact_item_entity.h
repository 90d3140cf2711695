#pragma once

#include "core/utils/iso_date_time.h"
#include "core/utils/json.h"

#include <QString>
#include <optional>

namespace orvel {

// incoming: the other user asked; accepted: a direct conversation exists; pending: the user
// asked. Listed in this order.
enum class ContactStatus { incoming, accepted, pending };

QString contactStatusWireName(ContactStatus status); // "incoming", "accepted", "pending"

// One person of the contacts list as this client keeps it.
struct ContactItemEntity
{
    QString userId;
    QString name;
    std::optional<QString> username;
    std::optional<QString> avatarUrl;
    ContactStatus status = ContactStatus::accepted;
    std::optional<QString> conversationId;
    std::optional<QString> requestId;
    std::optional<IsoDateTime> requestSentAt;
    // The user's answer is queued and not yet confirmed; a refresh leaves the entry alone.
    bool localPending = false;

    // Throws JsonFormatError naming the field.
    static ContactItemEntity fromJson(const Json &json);
    // All 9 keys, null where empty.
    Json toJson() const;

    bool operator==(const ContactItemEntity &other) const = default;
};

} // namespace orvel
