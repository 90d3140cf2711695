/*
 * Turns the raw answers of the remote source into entities, falls back on the cached list when a
 * list load fails, and works out the signed-in user's role for a single organisation. The cache
 * holds the raw list, so a fresh list and a cached one go through the same readList(). The writing
 * requests are passed straight on, with roles as their texts, and leave the cached list as it is.
 */
#include "tenant_repository_impl.h"

#include "core/services/secure_storage_service.h"
#include "core/storage/cache_service.h"
#include "features/auth/data/token_subject.h"
#include "features/tenant/data/tenant_remote_data_source.h"

namespace orvel {

namespace {

QList<TenantEntity> readList(const Json &list)
{
    if (!list.is_array())
        throw JsonFormatError("tenant list: expected a list");
    QList<TenantEntity> out;
    // No user id is given, so myRole comes from the object's own "myRole" or "role". One element
    // that does not parse throws for the whole list.
    for (const Json &raw : list)
        out.append(reshapeTenant(raw, std::nullopt));
    return out;
}

} // namespace

QCoro::Task<QList<TenantEntity>> TenantRepositoryImpl::getMyTenants()
{
    const AliveGuard alive = m_alive.guard();
    // Held past the catch block so that, with no cached list to answer, the caller gets the
    // original failure.
    std::exception_ptr failure;
    try {
        const Json raw = co_await m_remote.getMyTenants();
        // The repository may be gone after the await. This throws before m_cache is touched; the
        // catch below stores the exception, and the second check rethrows it without reading the
        // cache.
        alive.throwIfGone("organisation repository");
        // Parsed before it is saved, so a list that does not read in full cannot replace the last
        // good copy.
        QList<TenantEntity> tenants = readList(raw);
        m_cache.saveTenants(raw);
        co_return tenants;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        std::rethrow_exception(failure);
    const std::optional<Json> cached = m_cache.getTenants();
    if (!cached)
        std::rethrow_exception(failure);
    co_return readList(*cached);
}

std::optional<QString> TenantRepositoryImpl::currentUserId()
{
    try {
        if (std::optional<QString> stored = m_storage.getUserId())
            return stored;
        const std::optional<QString> token = m_storage.getAccessToken();
        if (!token)
            return std::nullopt;
        const std::optional<QString> subject = userIdFromAccessToken(*token);
        if (!subject)
            return std::nullopt;
        // A guard of its own: a failed save must not reach the outer catch, which would throw away
        // an id already found.
        try {
            m_storage.saveUserId(*subject);
        } catch (const std::exception &) {
            // Not kept this time; still the answer.
        }
        return subject;
    } catch (const std::exception &) {
        // Storage failures count as "no id". getTenant() still succeeds then, and reshapeTenant()
        // simply matches no member.
        return std::nullopt;
    }
}

QCoro::Task<TenantEntity> TenantRepositoryImpl::getTenant(QString tenantId)
{
    const AliveGuard alive = m_alive.guard();
    const Json raw = co_await m_remote.getTenant(std::move(tenantId));
    // Has to come before currentUserId(), which uses m_storage.
    alive.throwIfGone("organisation repository");
    co_return reshapeTenant(raw, currentUserId());
}

QCoro::Task<> TenantRepositoryImpl::createTenant(Json fields)
{
    co_await m_remote.createTenant(std::move(fields));
}

QCoro::Task<> TenantRepositoryImpl::updateTenant(QString tenantId, Json fields)
{
    co_await m_remote.updateTenant(std::move(tenantId), std::move(fields));
}

QCoro::Task<> TenantRepositoryImpl::inviteMember(QString tenantId, QString email, TenantRole role)
{
    co_await m_remote.inviteMember(std::move(tenantId), std::move(email), tenantRoleText(role));
}

QCoro::Task<> TenantRepositoryImpl::updateMember(QString tenantId, QString memberId,
                                                 TenantRole role)
{
    co_await m_remote.updateMember(std::move(tenantId), std::move(memberId),
                                   tenantRoleText(role));
}

QCoro::Task<> TenantRepositoryImpl::removeMember(QString tenantId, QString memberId)
{
    co_await m_remote.removeMember(std::move(tenantId), std::move(memberId));
}

QCoro::Task<> TenantRepositoryImpl::acceptInvite(QString token)
{
    co_await m_remote.acceptInvite(std::move(token));
}

QCoro::Task<QString> TenantRepositoryImpl::startKyb(QString tenantId)
{
    co_return co_await m_remote.startKyb(std::move(tenantId));
}

} // namespace orvel
