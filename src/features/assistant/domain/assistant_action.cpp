/*
 * Converts assistant actions between their typed form and the JSON carried in a message's
 * metadata. Both directions use one table of wire texts, so a kind written by one is recognised by
 * the other. toJson gives the bare action object, while fromMetadata looks for it under the
 * "action" key, so the code that builds the metadata has to put it there.
 */
#include "assistant_action.h"

#include <QHash>
#include <array>
#include <utility>

namespace orvel {

namespace {

// A new kind needs a row here and a larger count. Without a row wire() gives an empty text, which
// fromWire does not know, so the action would be read back as nullopt.
constexpr std::array<std::pair<AssistantActionType, const char *>, 7> kWires{{
    {AssistantActionType::messageSent, "message_sent"},
    {AssistantActionType::eventCreated, "event_created"},
    {AssistantActionType::analystReply, "analyst_reply"},
    {AssistantActionType::callMade, "call_made"},
    {AssistantActionType::contactAdded, "contact_added"},
    {AssistantActionType::channelPost, "channel_post"},
    {AssistantActionType::webLink, "web_link"},
}};

} // namespace

QString wire(AssistantActionType type)
{
    for (const auto &[value, text] : kWires)
        if (value == type)
            return QString::fromLatin1(text);
    return {};
}

std::optional<AssistantActionType> fromWire(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    for (const auto &[value, wireText] : kWires)
        if (*text == QLatin1String(wireText))
            return value;
    return std::nullopt;
}

Json AssistantAction::toJson() const
{
    Json out = Json::object();
    out["type"] = toStd(wire(type));
    out["entityId"] = toStd(entityId);
    out["title"] = toStd(title);
    if (conversationId)
        out["conversationId"] = toStd(*conversationId);
    return out;
}

std::optional<AssistantAction> AssistantAction::fromMetadata(const Json &metadata)
{
    if (!metadata.is_object())
        return std::nullopt;
    const auto it = metadata.find("action");
    if (it == metadata.end() || !it->is_object())
        return std::nullopt;
    const Json &action = *it;
    const std::optional<AssistantActionType> type = fromWire(stringAt(action, "type"));
    const std::optional<QString> entityId = stringAt(action, "entityId");
    const std::optional<QString> title = stringAt(action, "title");
    // conversationId is not among the required values: an action without one is still returned.
    if (!type || !entityId || !title)
        return std::nullopt;
    return AssistantAction{*type, *entityId, *title, stringAt(action, "conversationId")};
}

size_t qHash(const AssistantAction &action, size_t seed)
{
    // has_value() is hashed as well, because operator== tells an unset conversation id from an
    // empty one while value_or turns both into the same text.
    return qHashMulti(seed, int(action.type), action.entityId, action.title,
                      action.conversationId.value_or(QString()), action.conversationId.has_value());
}

} // namespace orvel
