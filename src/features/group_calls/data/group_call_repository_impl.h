#pragma once

#include "features/group_calls/data/group_call_remote_datasource.h"
#include "features/group_calls/domain/group_call_repository.h"

namespace orvel {

class GroupCallRepositoryImpl final : public GroupCallRepository
{
public:
    explicit GroupCallRepositoryImpl(GroupCallRemoteDatasource &remote) : m_remote(remote) {}

    QCoro::Task<QList<GroupCall>> getActiveCallsForMe() override;

    static GroupCall toCallEntity(const GroupCallDto &dto);
    static GroupCallInvite toInviteEntity(const GroupCallInviteDto &dto);
    // The trimmed "first last" of a user's profile; the fallback id without a user, a
    // profile or any name.
    static QString displayNameFor(const std::optional<UserSummaryDto> &user,
                                  const QString &fallbackId);

private:
    GroupCallRemoteDatasource &m_remote;
};

} // namespace orvel
