#pragma once

#include "core/services/call_state_service.h"
#include "features/voice/data/video_effects_service.h"
#include "features/shared/inert_bloc.h"

#include <QSet>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class DioClient;
class MessengerRemoteDataSource;

// The room's chat over REST.
class RoomChatApi
{
public:
    explicit RoomChatApi(DioClient &dio) : m_dio(dio) {}

private:
    DioClient &m_dio;
};

class GroupCallRemoteDatasource
{
public:
    explicit GroupCallRemoteDatasource(DioClient &dio) : m_dio(dio) {}

private:
    DioClient &m_dio;
};

class GroupCallRepository
{
public:
    virtual ~GroupCallRepository() = default;
};

class GroupCallRepositoryImpl final : public GroupCallRepository
{
public:
    explicit GroupCallRepositoryImpl(GroupCallRemoteDatasource &remote) : m_remote(remote) {}

private:
    GroupCallRemoteDatasource &m_remote;
};

// The one group-call state holder; idle until a group call starts.
class GroupCallBloc : public InertBloc
{
    Q_OBJECT
public:
    GroupCallBloc(GroupCallRepository &repository, MessengerRemoteDataSource &realtime)
        : InertBloc(QStringLiteral("GroupCallIdle")), m_repository(repository), m_realtime(realtime)
    {
    }

private:
    GroupCallRepository &m_repository;
    MessengerRemoteDataSource &m_realtime;
};

} // namespace orvel
