#pragma once

#include "core/utils/iso_date_time.h"

#include <QList>
#include <QString>
#include <optional>

namespace orvel {

enum class GroupCallStatus { lobby, active, ended };
enum class GroupCallInviteStatus { calling, joined, declined, timeout, left };

// One invited user of a group call, with a name ready to show.
struct GroupCallInvite
{
    QString id;
    QString userId;
    QString displayName;
    std::optional<QString> avatarUrl;
    GroupCallInviteStatus status = GroupCallInviteStatus::calling;
    std::optional<IsoDateTime> joinedAt;
    std::optional<IsoDateTime> leftAt;

    bool operator==(const GroupCallInvite &) const = default;
    QString toString() const;
};

// A running group call of the signed-in user; invites in the service's order.
struct GroupCall
{
    QString id;
    QString livekitRoomName;
    QString hostUserId;
    QString hostDisplayName; // never empty when hostUserId is not
    std::optional<QString> hostAvatarUrl;
    GroupCallStatus status = GroupCallStatus::lobby;
    IsoDateTime startedAt;
    QList<GroupCallInvite> invites;

    bool operator==(const GroupCall &) const = default;
    QString toString() const;
};

QString toString(GroupCallStatus status);
QString toString(GroupCallInviteStatus status);

size_t qHash(const GroupCallInvite &invite, size_t seed = 0);
size_t qHash(const GroupCall &call, size_t seed = 0);

} // namespace orvel
