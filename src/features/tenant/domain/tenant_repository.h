#pragma once

#include "features/tenant/domain/tenant_entities.h"

#include <qcoro/qcorotask.h>

namespace orvel {

// What the organisation state holder asks of the service. Failures are thrown: ApiException
// for HTTP and transport failures, JsonFormatError for answers of the wrong shape,
// InvalidPathSegment for an id or token that cannot be one path segment (nothing is sent).
class ITenantRepository
{
public:
    virtual ~ITenantRepository() = default;
    virtual QCoro::Task<QList<TenantEntity>> getMyTenants() = 0;
    virtual QCoro::Task<TenantEntity> getTenant(QString tenantId) = 0;
    // `fields`: an object of texts ("name", and "email", "website", "legalAddress" when given).
    virtual QCoro::Task<> createTenant(Json fields) = 0;
    virtual QCoro::Task<> updateTenant(QString tenantId, Json fields) = 0;
    virtual QCoro::Task<> inviteMember(QString tenantId, QString email, TenantRole role) = 0;
    virtual QCoro::Task<> updateMember(QString tenantId, QString memberId, TenantRole role) = 0;
    virtual QCoro::Task<> removeMember(QString tenantId, QString memberId) = 0;
    virtual QCoro::Task<> acceptInvite(QString token) = 0;
    // The business verification form's address, possibly empty.
    virtual QCoro::Task<QString> startKyb(QString tenantId) = 0;
};

} // namespace orvel
