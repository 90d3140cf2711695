#pragma once

#include "features/kyc/domain/kyc_entities.h"

#include <qcoro/qcorotask.h>

namespace orvel {

class DioClient;

// The three verification requests. An answer that is not a JSON object fails with
// JsonFormatError.
class KycRemoteDataSource
{
public:
    explicit KycRemoteDataSource(DioClient &dio) : m_dio(dio) {}
    virtual ~KycRemoteDataSource() = default;

    virtual QCoro::Task<Json> getKycStatus();
    // POST with an empty object as the body.
    virtual QCoro::Task<KycStartResponse> startKyc();
    virtual QCoro::Task<Json> getApplicantData();

private:
    DioClient &m_dio;
};

} // namespace orvel
