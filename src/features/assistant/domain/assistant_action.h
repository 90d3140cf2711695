#pragma once

#include "core/utils/json.h"

#include <QString>
#include <optional>

namespace orvel {

// What kind of thing the assistant did; each kind opens its own target.
enum class AssistantActionType {
    messageSent,
    eventCreated,
    analystReply,
    callMade,
    contactAdded,
    channelPost,
    webLink,
};

// The text this kind travels as.
QString wire(AssistantActionType type);
// Exact, case-sensitive match of a wire text; nullopt for any other text and for null.
std::optional<AssistantActionType> fromWire(const std::optional<QString> &text);

// Something the assistant did that the user can open afterwards.
struct AssistantAction
{
    AssistantActionType type = AssistantActionType::messageSent;
    QString entityId; // the target's id, or the web address of a webLink
    QString title;
    std::optional<QString> conversationId; // the conversation of a sent message

    // "type", "entityId", "title", then "conversationId" only when set.
    Json toJson() const;
    // The "action" object of a message's metadata; nullopt unless it is an object with a
    // known type and text "entityId" and "title".
    static std::optional<AssistantAction> fromMetadata(const Json &metadata);

    bool operator==(const AssistantAction &) const = default;
};

size_t qHash(const AssistantAction &action, size_t seed = 0);

} // namespace orvel
