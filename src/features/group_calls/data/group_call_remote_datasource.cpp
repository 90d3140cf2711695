/*
 * Awaits the active calls request, parses its body strictly and hands back only the list of calls.
 */
#include "group_call_remote_datasource.h"

#include "core/api/dio_client.h"

namespace orvel {

QCoro::Task<QList<GroupCallDto>> GroupCallRemoteDatasource::getActive()
{
    const Json body = co_await m_dio.get(QStringLiteral("/voice/group-calls/active"));
    co_return ActiveGroupCallsResponseDto::fromJson(body).calls;
}

} // namespace orvel
