#pragma once

#include "features/kyc/domain/kyc_entities.h"

#include <qcoro/qcorotask.h>

namespace orvel {

// What the verification state holder asks of the service. Each call fails by throwing:
// ApiException for HTTP and transport failures, JsonFormatError for an answer of the wrong
// shape.
class IKycRepository
{
public:
    virtual ~IKycRepository() = default;
    // The status object ("status", "rejectionReason", "verifiedAt", "inProgress", ...).
    virtual QCoro::Task<Json> getKycStatus() = 0;
    virtual QCoro::Task<KycStartResponse> startKyc() = 0;
    virtual QCoro::Task<SumsubApplicantEntity> getApplicantData() = 0;
};

} // namespace orvel
