#pragma once

#include "core/utils/json.h"

#include <qcoro/qcorotask.h>

namespace orvel {

class DioClient;

// The nine organisation requests under "/tenant". Each id and the invitation token is one
// path segment; "", "." and ".." are refused before anything is sent.
class TenantRemoteDataSource
{
public:
    explicit TenantRemoteDataSource(DioClient &dio) : m_dio(dio) {}

    // The raw list: an array of the service's organisation objects.
    QCoro::Task<Json> getMyTenants();
    QCoro::Task<Json> getTenant(QString tenantId);
    QCoro::Task<> createTenant(Json fields);
    QCoro::Task<> updateTenant(QString tenantId, Json fields);
    QCoro::Task<> inviteMember(QString tenantId, QString email, QString role);
    QCoro::Task<> updateMember(QString tenantId, QString memberId, QString role);
    QCoro::Task<> removeMember(QString tenantId, QString memberId);
    QCoro::Task<> acceptInvite(QString token);
    QCoro::Task<QString> startKyb(QString tenantId);

private:
    DioClient &m_dio;
};

} // namespace orvel
