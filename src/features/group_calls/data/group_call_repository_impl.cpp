/*
 * Turns the service's group calls into domain calls with names ready to show. Each call and its
 * invites are mapped one to one and in order, and both take names through displayNameFor. Failures
 * of the data source pass through to the awaiting caller.
 */
#include "group_call_repository_impl.h"

namespace orvel {

QCoro::Task<QList<GroupCall>> GroupCallRepositoryImpl::getActiveCallsForMe()
{
    const QList<GroupCallDto> dtos = co_await m_remote.getActive();
    QList<GroupCall> calls;
    calls.reserve(dtos.size());
    for (const GroupCallDto &dto : dtos)
        calls.append(toCallEntity(dto));
    co_return calls;
}

QString GroupCallRepositoryImpl::displayNameFor(const std::optional<UserSummaryDto> &user,
                                                const QString &fallbackId)
{
    if (!user || !user->profile)
        return fallbackId;
    const QString first = user->profile->firstName.value_or(QString()).trimmed();
    const QString last = user->profile->lastName.value_or(QString()).trimmed();
    // The outer trim removes the joining space when one name is missing: " Ann " with no last name
    // gives "Ann", and two blank names give an empty text and so the fallback id.
    const QString joined = (first + u' ' + last).trimmed();
    return joined.isEmpty() ? fallbackId : joined;
}

GroupCallInvite GroupCallRepositoryImpl::toInviteEntity(const GroupCallInviteDto &dto)
{
    GroupCallInvite invite;
    invite.id = dto.id;
    invite.userId = dto.userId;
    invite.displayName = displayNameFor(dto.user, dto.userId);
    if (dto.user && dto.user->profile)
        invite.avatarUrl = dto.user->profile->avatarUrl;
    // Cast by number, so both enums must list the same states in the same order; declined is 2 in
    // each.
    invite.status = GroupCallInviteStatus(int(dto.status));
    invite.joinedAt = dto.joinedAt;
    invite.leftAt = dto.leftAt;
    return invite;
}

GroupCall GroupCallRepositoryImpl::toCallEntity(const GroupCallDto &dto)
{
    GroupCall call;
    call.id = dto.id;
    call.livekitRoomName = dto.livekitRoomName;
    call.hostUserId = dto.hostUserId;
    call.hostDisplayName = displayNameFor(dto.host, dto.hostUserId);
    if (dto.host && dto.host->profile)
        call.hostAvatarUrl = dto.host->profile->avatarUrl;
    // Relies on the same matching order, with ended as 2 in both enums.
    call.status = GroupCallStatus(int(dto.status));
    call.startedAt = dto.startedAt;
    for (const GroupCallInviteDto &invite : dto.invites)
        call.invites.append(toInviteEntity(invite));
    return call;
}

} // namespace orvel
