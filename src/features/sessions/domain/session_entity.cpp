/*
 * Converts one session between the service's JSON and SessionEntity, and hashes it. Reading goes
 * through small helpers that know two kinds of text: required text must be a string, optional text
 * may be missing or null but not of another type. A mismatch throws JsonFormatError, so the caller
 * gets a complete entity or none.
 */
#include "session_entity.h"

namespace orvel {

namespace {

[[noreturn]] void badField(const char *key)
{
    throw JsonFormatError(std::string("session: bad field \"") + key + '"');
}

std::optional<QString> optionalText(const Json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        badField(key);
    return toQString(it->get<std::string>());
}

QString requiredText(const Json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        badField(key);
    return toQString(it->get<std::string>());
}

IsoDateTime parseTime(const QString &text, const char *key)
{
    const std::optional<IsoDateTime> t = IsoDateTime::parse(text);
    if (!t)
        badField(key);
    return *t;
}

Json textOrNull(const std::optional<QString> &value)
{
    return value ? Json(toStd(*value)) : Json(nullptr);
}

} // namespace

SessionEntity SessionEntity::fromJson(const Json &json)
{
    if (!json.is_object())
        throw JsonFormatError("session: not an object");
    SessionEntity s;
    s.id = requiredText(json, "id");
    s.device = optionalText(json, "device");
    s.ip = optionalText(json, "ip");
    s.location = optionalText(json, "location");
    s.createdAt = parseTime(requiredText(json, "createdAt"), "createdAt");
    if (const std::optional<QString> last = optionalText(json, "lastActiveAt"))
        s.lastActiveAt = parseTime(*last, "lastActiveAt");
    // Missing and null both leave the default false; a 0 or "true" is refused instead of being
    // converted.
    const auto current = json.find("isCurrent");
    if (current != json.end() && !current->is_null()) {
        if (!current->is_boolean())
            badField("isCurrent");
        s.isCurrent = current->get<bool>();
    }
    return s;
}

Json SessionEntity::toJson() const
{
    Json json = Json::object();
    json["id"] = toStd(id);
    json["device"] = textOrNull(device);
    json["ip"] = textOrNull(ip);
    json["location"] = textOrNull(location);
    json["createdAt"] = toStd(createdAt.toIsoString());
    // Absent values are written as explicit nulls, which fromJson() reads back as absent.
    json["lastActiveAt"] = lastActiveAt ? Json(toStd(lastActiveAt->toIsoString())) : Json(nullptr);
    json["isCurrent"] = isCurrent;
    return json;
}

// Equal entities hash equally, as QHash needs. An absent ip and an empty one share a hash, yet
// operator== still tells them apart; for device the has_value() flag separates the two already
// here.
size_t qHash(const SessionEntity &s, size_t seed)
{
    return qHashMulti(seed, s.id, s.device.value_or(QString()), s.device.has_value(),
                      s.ip.value_or(QString()), s.location.value_or(QString()), s.createdAt,
                      s.lastActiveAt.value_or(IsoDateTime()), s.isCurrent);
}

} // namespace orvel
