#pragma once

#include "features/group_calls/data/group_call_dtos.h"

#include <qcoro/qcorotask.h>

namespace orvel {

class DioClient;

// The service's group calls of the signed-in user (read side only).
class GroupCallRemoteDatasource
{
public:
    explicit GroupCallRemoteDatasource(DioClient &dio) : m_dio(dio) {}
    virtual ~GroupCallRemoteDatasource() = default;

    // GET "/voice/group-calls/active": the calls in the service's order. Transport and HTTP
    // failures arrive as ApiException, an unreadable answer as JsonFormatError.
    virtual QCoro::Task<QList<GroupCallDto>> getActive();

private:
    DioClient &m_dio;
};

} // namespace orvel
