/*
 * Declares the wire-side values of the active group calls answer, nested from the response through
 * calls and invites to users and profiles. Each value is read with a static fromJson, which either
 * returns a complete value or throws, and is written back with toJson. Equality is memberwise, and
 * qHash follows it by hashing the printed fields.
 */
#pragma once

#include "core/utils/iso_date_time.h"
#include "core/utils/json.h"

#include <QList>
#include <QString>
#include <optional>

namespace orvel {

// The answer of GET "/voice/group-calls/active" as the service sends it. Readers are strict:
// a missing required key, a value of the wrong kind or an unknown status throws
// JsonFormatError naming the field, so one bad call rejects the whole answer.

enum class GroupCallStatusDto { lobby, active, ended };
// The order matters beyond this header: the name arrays behind toString are indexed by these
// numbers, and the repository casts them straight to GroupCallInviteStatus.
enum class GroupCallInviteStatusDto { calling, joined, declined, timeout, left };

QString toString(GroupCallStatusDto status);
QString toString(GroupCallInviteStatusDto status);

struct ProfileSummaryDto
{
    // Absent and empty are kept apart here; the repository treats both as no name when it builds a
    // display name.
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    std::optional<QString> avatarUrl;

    static ProfileSummaryDto fromJson(const Json &json);
    Json toJson() const;
    QString toString() const;
    bool operator==(const ProfileSummaryDto &) const = default;
};

struct UserSummaryDto
{
    QString id;
    std::optional<ProfileSummaryDto> profile;

    static UserSummaryDto fromJson(const Json &json);
    Json toJson() const;
    QString toString() const;
    bool operator==(const UserSummaryDto &) const = default;
};

struct GroupCallInviteDto
{
    QString id;
    QString groupCallId;
    QString userId;
    // Only a starting value; fromJson replaces it or throws, so a missing status is never read as
    // calling.
    GroupCallInviteStatusDto status = GroupCallInviteStatusDto::calling;
    IsoDateTime invitedAt;
    std::optional<IsoDateTime> respondedAt;
    std::optional<IsoDateTime> joinedAt;
    std::optional<IsoDateTime> leftAt;
    std::optional<UserSummaryDto> user;

    static GroupCallInviteDto fromJson(const Json &json);
    Json toJson() const;
    QString toString() const;
    bool operator==(const GroupCallInviteDto &) const = default;
};

struct GroupCallDto
{
    QString id;
    QString livekitRoomName;
    QString hostUserId;
    GroupCallStatusDto status = GroupCallStatusDto::lobby;
    IsoDateTime startedAt;
    std::optional<IsoDateTime> endedAt;
    std::optional<QString> endedReason;
    std::optional<UserSummaryDto> host;
    // Empty both when the service sent [] and when it left the key out.
    QList<GroupCallInviteDto> invites;

    static GroupCallDto fromJson(const Json &json);
    Json toJson() const;
    QString toString() const;
    bool operator==(const GroupCallDto &) const = default;
};

struct ActiveGroupCallsResponseDto
{
    QList<GroupCallDto> calls;

    static ActiveGroupCallsResponseDto fromJson(const Json &json);
    Json toJson() const;
    QString toString() const;
    bool operator==(const ActiveGroupCallsResponseDto &) const = default;
};

// Kept in the namespace of the types, where QHash and QSet find them by argument-dependent lookup.
size_t qHash(const ProfileSummaryDto &v, size_t seed = 0);
size_t qHash(const UserSummaryDto &v, size_t seed = 0);
size_t qHash(const GroupCallInviteDto &v, size_t seed = 0);
size_t qHash(const GroupCallDto &v, size_t seed = 0);
size_t qHash(const ActiveGroupCallsResponseDto &v, size_t seed = 0);

} // namespace orvel
