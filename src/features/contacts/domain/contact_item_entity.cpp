/*
 * Converts a contact to and from the JSON form in which it is stored. Reading is strict: a missing
 * required field, a wrong type or an unknown status throws JsonFormatError, so a half-read contact
 * is not returned. Writing puts in every field, with null for absent values, which reading takes
 * back as none.
 */
#include "contact_item_entity.h"

namespace orvel {

namespace {

// The message gives the field and the JSON type found, as in "ContactItemEntity.name: unexpected
// number", and leaves out the value itself.
[[noreturn]] void fail(const char *field, const Json &value)
{
    throw JsonFormatError(std::string("ContactItemEntity.") + field + ": unexpected "
                          + value.type_name());
}

// Treats a null and a missing key alike. The pointer leads into j and is valid only while j lives
// unchanged.
const Json *present(const Json &j, const char *key)
{
    const auto it = j.find(key);
    return (it == j.end() || it->is_null()) ? nullptr : &*it;
}

QString requiredText(const Json &j, const char *key)
{
    const Json *v = present(j, key);
    // A missing field has no value to report, so an empty Json stands in and the message says
    // "unexpected null".
    if (!v || !v->is_string())
        fail(key, v ? *v : Json());
    return toQString(v->get<std::string>());
}

std::optional<QString> optionalText(const Json &j, const char *key)
{
    const Json *v = present(j, key);
    if (!v)
        return std::nullopt;
    // Only absence gives none; a value of the wrong type is an error even in an optional field.
    if (!v->is_string())
        fail(key, *v);
    return toQString(v->get<std::string>());
}

Json textOrNull(const std::optional<QString> &s)
{
    return s ? Json(toStd(*s)) : Json();
}

// fromJson() recognises only the statuses listed here, so a new one must be added both to this
// array and to contactStatusWireName(), or stored contacts with it cannot be read.
constexpr ContactStatus kStatuses[] = {ContactStatus::incoming, ContactStatus::accepted,
                                       ContactStatus::pending};

} // namespace

QString contactStatusWireName(ContactStatus status)
{
    switch (status) {
    case ContactStatus::incoming:
        return QStringLiteral("incoming");
    case ContactStatus::accepted:
        return QStringLiteral("accepted");
    case ContactStatus::pending:
        return QStringLiteral("pending");
    }
    return QStringLiteral("accepted");
}

ContactItemEntity ContactItemEntity::fromJson(const Json &json)
{
    if (!json.is_object())
        throw JsonFormatError(std::string("ContactItemEntity: expected an object, got ")
                              + json.type_name());
    ContactItemEntity c;
    c.userId = requiredText(json, "userId");
    c.name = requiredText(json, "name");
    c.username = optionalText(json, "username");
    c.avatarUrl = optionalText(json, "avatarUrl");
    const QString status = requiredText(json, "status");
    bool known = false;
    for (ContactStatus s : kStatuses)
        if (contactStatusWireName(s) == status) {
            c.status = s;
            known = true;
        }
    // The match is exact, so "Accepted" fails. Indexing the const object is allowed here because
    // requiredText() has already found the key.
    if (!known)
        fail("status", json["status"]);
    c.conversationId = optionalText(json, "conversationId");
    c.requestId = optionalText(json, "requestId");
    if (const auto sent = optionalText(json, "requestSentAt")) {
        const auto t = IsoDateTime::parse(*sent);
        // The field may be absent, but text that is not a time makes the whole contact unreadable.
        if (!t)
            fail("requestSentAt", json["requestSentAt"]);
        c.requestSentAt = *t;
    }
    // Without this key the entity keeps its default, so a record that lacks it can still be read.
    if (const Json *p = present(json, "localPending")) {
        if (!p->is_boolean())
            fail("localPending", *p);
        c.localPending = p->get<bool>();
    }
    return c;
}

Json ContactItemEntity::toJson() const
{
    Json j = Json::object();
    j["userId"] = toStd(userId);
    j["name"] = toStd(name);
    j["username"] = textOrNull(username);
    j["avatarUrl"] = textOrNull(avatarUrl);
    j["status"] = toStd(contactStatusWireName(status));
    j["conversationId"] = textOrNull(conversationId);
    j["requestId"] = textOrNull(requestId);
    j["requestSentAt"] = requestSentAt ? Json(toStd(requestSentAt->toIsoString())) : Json();
    j["localPending"] = localPending;
    return j;
}

} // namespace orvel
