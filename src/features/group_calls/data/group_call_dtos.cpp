/*
 * Converts the active group calls answer between JSON and typed values, and prints and hashes
 * those values. Reading starts at ActiveGroupCallsResponseDto and descends through calls, hosts
 * and invites to users and profiles, each fromJson using the small readers at the top, which throw
 * through fail on bad input. Writing mirrors this with the OrNull helpers, so absent values are
 * written as null and read back as absent. The status tables serve both directions, and the hashes
 * are built on the printed text.
 */
#include "group_call_dtos.h"

#include <QHash>
#include <QStringList>
#include <array>

namespace orvel {

namespace {

// Each row ties an enumerator to its wire spelling for both readStatus and wireOf. A status
// without a row would be refused on reading and written as an empty text.
constexpr std::array kCallStatuses{std::pair{GroupCallStatusDto::lobby, "LOBBY"},
                                   std::pair{GroupCallStatusDto::active, "ACTIVE"},
                                   std::pair{GroupCallStatusDto::ended, "ENDED"}};
constexpr std::array kInviteStatuses{
    std::pair{GroupCallInviteStatusDto::calling, "CALLING"},
    std::pair{GroupCallInviteStatusDto::joined, "JOINED"},
    std::pair{GroupCallInviteStatusDto::declined, "DECLINED"},
    std::pair{GroupCallInviteStatusDto::timeout, "TIMEOUT"},
    std::pair{GroupCallInviteStatusDto::left, "LEFT"}};

// Being noreturn, it lets callers use a value right after the check. The message reads like
// "GroupCallDto.id: missing".
[[noreturn]] void fail(const char *owner, const char *key, const char *what)
{
    throw JsonFormatError(std::string(owner) + "." + key + ": " + what);
}

// Called before any key is read, so the error names the whole object and not its first key.
void requireObject(const Json &json, const char *owner)
{
    if (!json.is_object())
        throw JsonFormatError(std::string(owner) + ": not an object");
}

// Null and absent are the same for every optional key.
const Json *present(const Json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return nullptr;
    // The pointer aims into the caller's JSON and is valid only as long as that stays alive and
    // unchanged.
    return &*it;
}

// Rejects an absent or null key but accepts an empty text, so a required id may still be empty.
QString requiredText(const Json &json, const char *owner, const char *key)
{
    const Json *v = present(json, key);
    if (!v)
        fail(owner, key, "missing");
    if (!v->is_string())
        fail(owner, key, "not a text");
    return toQString(v->get<std::string>());
}

std::optional<QString> optionalText(const Json &json, const char *owner, const char *key)
{
    const Json *v = present(json, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        fail(owner, key, "not a text");
    return toQString(v->get<std::string>());
}

// An empty result means only that the key is absent or null; a value that is no text or does not
// parse throws instead.
std::optional<IsoDateTime> optionalTime(const Json &json, const char *owner, const char *key)
{
    const Json *v = present(json, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        fail(owner, key, "not a time");
    const auto parsed = IsoDateTime::parseUtf8(v->get_ref<const std::string &>());
    if (!parsed)
        fail(owner, key, "not an ISO-8601 time");
    return parsed;
}

IsoDateTime requiredTime(const Json &json, const char *owner, const char *key)
{
    if (!present(json, key))
        fail(owner, key, "missing");
    // The dereference relies on the check above: with the key present, optionalTime either returns
    // a time or throws.
    return *optionalTime(json, owner, key);
}

// The return type is the enum found in the table. Matching is exact, so "ACTIVE" is read while
// "active" throws, and a value that is not a text gets the same "unknown status" error.
template <typename Table>
auto readStatus(const Json &json, const char *owner, const char *key, const Table &table)
{
    const Json *v = present(json, key);
    if (!v)
        fail(owner, key, "missing");
    if (v->is_string()) {
        for (const auto &[value, wire] : table)
            if (v->get_ref<const std::string &>() == wire)
                return value;
    }
    fail(owner, key, "unknown status");
}

template <typename Table, typename E> const char *wireOf(const Table &table, E value)
{
    for (const auto &[v, wire] : table)
        if (v == value)
            return wire;
    // Reached only by a value without a table row; the enumerators declared now all have one.
    return "";
}

// A value of the wrong kind is reported under the outer key, as "GroupCallDto.host: not an
// object", while a fault inside it carries the inner name, as "UserSummaryDto.id: missing".
template <typename T> std::optional<T> optionalObject(const Json &json, const char *owner,
                                                      const char *key)
{
    const Json *v = present(json, key);
    if (!v)
        return std::nullopt;
    if (!v->is_object())
        fail(owner, key, "not an object");
    return T::fromJson(*v);
}

// An absent or null key gives an empty list, the same as []. Elements keep their order, and a null
// element throws rather than being skipped.
template <typename T> QList<T> objectList(const Json &json, const char *owner, const char *key)
{
    QList<T> out;
    const Json *v = present(json, key);
    if (!v)
        return out;
    if (!v->is_array())
        fail(owner, key, "not a list");
    for (const Json &element : *v) {
        if (!element.is_object())
            fail(owner, key, "element not an object");
        out.append(T::fromJson(element));
    }
    return out;
}

Json textOrNull(const std::optional<QString> &value)
{
    return value ? Json(toStd(*value)) : Json(nullptr);
}

Json timeOrNull(const std::optional<IsoDateTime> &value)
{
    return value ? Json(toStd(value->toIsoString())) : Json(nullptr);
}

template <typename T> Json objectOrNull(const std::optional<T> &value)
{
    return value ? value->toJson() : Json(nullptr);
}

// Text is printed without quotes, so an absent value and the text "null" look alike; equal printed
// forms or hashes therefore don't prove equal values.
QString printed(const std::optional<QString> &v)
{
    return v ? *v : QStringLiteral("null");
}
QString printed(const IsoDateTime &v)
{
    return v.toIsoString();
}
QString printed(const std::optional<IsoDateTime> &v)
{
    return v ? v->toIsoString() : QStringLiteral("null");
}
// Text and time optionals go to the non-template overloads above; any other type landing here
// needs its own toString.
template <typename T> QString printed(const std::optional<T> &v)
{
    return v ? v->toString() : QStringLiteral("null");
}
template <typename T> QString printed(const QList<T> &list)
{
    QStringList parts;
    for (const T &element : list)
        parts << element.toString();
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

} // namespace

QString toString(GroupCallStatusDto status)
{
    // Indexed by the enumerator's number, so the names must keep the enum's order and length:
    // active is 1 and gives "GroupCallStatusDto.active".
    static const char *names[] = {"lobby", "active", "ended"};
    return QStringLiteral("GroupCallStatusDto.") + QLatin1String(names[int(status)]);
}

QString toString(GroupCallInviteStatusDto status)
{
    // Bound to the enum's order in the same way: timeout is 3 here and in the declaration.
    static const char *names[] = {"calling", "joined", "declined", "timeout", "left"};
    return QStringLiteral("GroupCallInviteStatusDto.") + QLatin1String(names[int(status)]);
}

ProfileSummaryDto ProfileSummaryDto::fromJson(const Json &json)
{
    requireObject(json, "ProfileSummaryDto");
    // Filled by position in the order the fields are declared. All three have the same type, so a
    // swap would still compile and mix up the names.
    return {optionalText(json, "ProfileSummaryDto", "firstName"),
            optionalText(json, "ProfileSummaryDto", "lastName"),
            optionalText(json, "ProfileSummaryDto", "avatarUrl")};
}

Json ProfileSummaryDto::toJson() const
{
    return Json{{"firstName", textOrNull(firstName)},
                {"lastName", textOrNull(lastName)},
                {"avatarUrl", textOrNull(avatarUrl)}};
}

QString ProfileSummaryDto::toString() const
{
    // One arg call with all values fills the places in a single pass, so a first name that
    // contains "%2" is printed as it is.
    return QStringLiteral("ProfileSummaryDto(firstName: %1, lastName: %2, avatarUrl: %3)")
        .arg(printed(firstName), printed(lastName), printed(avatarUrl));
}

UserSummaryDto UserSummaryDto::fromJson(const Json &json)
{
    requireObject(json, "UserSummaryDto");
    return {requiredText(json, "UserSummaryDto", "id"),
            optionalObject<ProfileSummaryDto>(json, "UserSummaryDto", "profile")};
}

Json UserSummaryDto::toJson() const
{
    return Json{{"id", toStd(id)}, {"profile", objectOrNull(profile)}};
}

QString UserSummaryDto::toString() const
{
    return QStringLiteral("UserSummaryDto(id: %1, profile: %2)").arg(id, printed(profile));
}

GroupCallInviteDto GroupCallInviteDto::fromJson(const Json &json)
{
    static const char *owner = "GroupCallInviteDto";
    requireObject(json, owner);
    GroupCallInviteDto dto;
    dto.id = requiredText(json, owner, "id");
    dto.groupCallId = requiredText(json, owner, "groupCallId");
    dto.userId = requiredText(json, owner, "userId");
    // The id fields, status and invitedAt must be present; the other times and the user may be
    // absent. A throw at any step discards the half-filled local value.
    dto.status = readStatus(json, owner, "status", kInviteStatuses);
    dto.invitedAt = requiredTime(json, owner, "invitedAt");
    dto.respondedAt = optionalTime(json, owner, "respondedAt");
    dto.joinedAt = optionalTime(json, owner, "joinedAt");
    dto.leftAt = optionalTime(json, owner, "leftAt");
    dto.user = optionalObject<UserSummaryDto>(json, owner, "user");
    return dto;
}

Json GroupCallInviteDto::toJson() const
{
    return Json{{"id", toStd(id)},
                {"groupCallId", toStd(groupCallId)},
                {"userId", toStd(userId)},
                {"status", wireOf(kInviteStatuses, status)},
                {"invitedAt", toStd(invitedAt.toIsoString())},
                {"respondedAt", timeOrNull(respondedAt)},
                {"joinedAt", timeOrNull(joinedAt)},
                {"leftAt", timeOrNull(leftAt)},
                {"user", objectOrNull(user)}};
}

QString GroupCallInviteDto::toString() const
{
    // The qualified orvel::toString is needed because the member toString hides the free function
    // of that name.
    return QStringLiteral("GroupCallInviteDto(id: %1, groupCallId: %2, userId: %3, status: %4, "
                          "invitedAt: %5, respondedAt: %6, joinedAt: %7, leftAt: %8, user: %9)")
        .arg(id, groupCallId, userId, orvel::toString(status), printed(invitedAt),
             printed(respondedAt), printed(joinedAt), printed(leftAt), printed(user));
}

GroupCallDto GroupCallDto::fromJson(const Json &json)
{
    static const char *owner = "GroupCallDto";
    requireObject(json, owner);
    GroupCallDto dto;
    dto.id = requiredText(json, owner, "id");
    dto.livekitRoomName = requiredText(json, owner, "livekitRoomName");
    dto.hostUserId = requiredText(json, owner, "hostUserId");
    dto.status = readStatus(json, owner, "status", kCallStatuses);
    dto.startedAt = requiredTime(json, owner, "startedAt");
    dto.endedAt = optionalTime(json, owner, "endedAt");
    dto.endedReason = optionalText(json, owner, "endedReason");
    dto.host = optionalObject<UserSummaryDto>(json, owner, "host");
    // Fields are checked one by one and not against each other: an ended call without endedAt is
    // accepted, and missing invites become an empty list.
    dto.invites = objectList<GroupCallInviteDto>(json, owner, "invites");
    return dto;
}

Json GroupCallDto::toJson() const
{
    // Starts as an explicit array because a default Json is null, and a call without invites would
    // then be written as null instead of [].
    Json invitesJson = Json::array();
    for (const GroupCallInviteDto &invite : invites)
        invitesJson.push_back(invite.toJson());
    return Json{{"id", toStd(id)},
                {"livekitRoomName", toStd(livekitRoomName)},
                {"hostUserId", toStd(hostUserId)},
                {"status", wireOf(kCallStatuses, status)},
                {"startedAt", toStd(startedAt.toIsoString())},
                {"endedAt", timeOrNull(endedAt)},
                {"endedReason", textOrNull(endedReason)},
                {"host", objectOrNull(host)},
                {"invites", invitesJson}};
}

QString GroupCallDto::toString() const
{
    return QStringLiteral("GroupCallDto(id: %1, livekitRoomName: %2, hostUserId: %3, status: %4, "
                          "startedAt: %5, endedAt: %6, endedReason: %7, host: %8, invites: %9)")
        .arg(id, livekitRoomName, hostUserId, orvel::toString(status), printed(startedAt),
             printed(endedAt), printed(endedReason), printed(host), printed(invites));
}

ActiveGroupCallsResponseDto ActiveGroupCallsResponseDto::fromJson(const Json &json)
{
    requireObject(json, "ActiveGroupCallsResponseDto");
    // An answer without "calls", or with null there, counts as no active calls and doesn't throw.
    return {objectList<GroupCallDto>(json, "ActiveGroupCallsResponseDto", "calls")};
}

Json ActiveGroupCallsResponseDto::toJson() const
{
    Json list = Json::array();
    for (const GroupCallDto &call : calls)
        list.push_back(call.toJson());
    return Json{{"calls", list}};
}

QString ActiveGroupCallsResponseDto::toString() const
{
    return QStringLiteral("ActiveGroupCallsResponseDto(calls: %1)").arg(printed(calls));
}

// The printed form names the class and every field, so equal values hash alike.
size_t qHash(const ProfileSummaryDto &v, size_t seed)
{
    // Passes a QString on, so Qt's own overload is chosen and this function doesn't call itself.
    return qHash(v.toString(), seed);
}
size_t qHash(const UserSummaryDto &v, size_t seed)
{
    return qHash(v.toString(), seed);
}
size_t qHash(const GroupCallInviteDto &v, size_t seed)
{
    return qHash(v.toString(), seed);
}
size_t qHash(const GroupCallDto &v, size_t seed)
{
    // Prints the host and every invite first, so the cost of one hash grows with the number of
    // invites.
    return qHash(v.toString(), seed);
}
size_t qHash(const ActiveGroupCallsResponseDto &v, size_t seed)
{
    return qHash(v.toString(), seed);
}

} // namespace orvel
