/*
 * Answers a contact request by sending a PATCH to its accept or reject address, with the id
 * encoded as one path segment; only accepting returns the service's answer.
 */
#include "messenger_remote_data_source.h"

#include "core/api/dio_client.h"
#include "core/utils/url_path.h"

namespace orvel {

QCoro::Task<Json> MessengerRemoteDataSource::acceptContactRequest(QString requestId)
{
    co_return co_await m_dio.patch(
        QStringLiteral("/messenger/contacts/requests/") + pathSegment(requestId) + QStringLiteral("/accept"));
}

QCoro::Task<> MessengerRemoteDataSource::rejectContactRequest(QString requestId)
{
    co_await m_dio.patch(QStringLiteral("/messenger/contacts/requests/") + pathSegment(requestId)
                         + QStringLiteral("/reject"));
}

} // namespace orvel
