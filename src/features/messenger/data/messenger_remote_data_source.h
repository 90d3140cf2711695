#pragma once

#include "core/utils/json.h"

#include <qcoro/qcorotask.h>

namespace orvel {

class DioClient;

// The messenger's REST calls.
class MessengerRemoteDataSource
{
public:
    explicit MessengerRemoteDataSource(DioClient &dio) : m_dio(dio) {}

    QCoro::Task<Json> acceptContactRequest(QString requestId);
    QCoro::Task<> rejectContactRequest(QString requestId);

private:
    DioClient &m_dio;
};

} // namespace orvel
