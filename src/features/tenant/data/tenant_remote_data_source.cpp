/*
 * Sends the organisation requests and checks the shape of the answers it uses. Each method builds
 * its path first, then awaits a single call on m_dio, so an id refused by pathSegment() throws
 * before anything goes out. Answers to the member and invitation requests are not looked at; only
 * a thrown failure tells the caller about them. No state is kept between calls.
 */
#include "tenant_remote_data_source.h"

#include "core/api/dio_client.h"
#include "core/utils/url_path.h"

namespace orvel {

namespace {

QString tenantPath(const QString &tenantId)
{
    return QStringLiteral("/tenant/") + pathSegment(tenantId);
}

// `what` opens the error text: an array in place of an organisation reads "tenant: expected an
// object, got array".
void requireObject(const Json &answer, const char *what)
{
    if (!answer.is_object())
        throw JsonFormatError(std::string(what) + ": expected an object, got " +
                              answer.type_name());
}

} // namespace

QCoro::Task<Json> TenantRemoteDataSource::getMyTenants()
{
    Json answer = co_await m_dio.get(QStringLiteral("/tenant"));
    if (!answer.is_array())
        throw JsonFormatError(std::string("tenant list: expected a list, got ") +
                              answer.type_name());
    // One element that is not an object fails the whole list; an empty list passes.
    for (const Json &element : answer)
        requireObject(element, "tenant list element");
    co_return answer;
}

// Ids and bodies are taken by value throughout, because the coroutine's frame then keeps its own
// copy across the await, where a reference could outlive the caller's object.
QCoro::Task<Json> TenantRemoteDataSource::getTenant(QString tenantId)
{
    const QString path = tenantPath(tenantId);
    Json answer = co_await m_dio.get(path);
    requireObject(answer, "tenant");
    co_return answer;
}

QCoro::Task<> TenantRemoteDataSource::createTenant(Json fields)
{
    const Json answer = co_await m_dio.post(QStringLiteral("/tenant"), fields);
    // The answer is checked but not returned. A JsonFormatError here comes after the service has
    // replied, so the organisation may already exist when the caller sees the failure.
    requireObject(answer, "created tenant");
}

QCoro::Task<> TenantRemoteDataSource::updateTenant(QString tenantId, Json fields)
{
    const QString path = tenantPath(tenantId);
    const Json answer = co_await m_dio.put(path, fields);
    requireObject(answer, "updated tenant");
}

QCoro::Task<> TenantRemoteDataSource::inviteMember(QString tenantId, QString email, QString role)
{
    const QString path = tenantPath(tenantId) + QStringLiteral("/members/invite");
    const Json body{{"email", toStd(email)}, {"role", toStd(role)}};
    co_await m_dio.post(path, body);
}

QCoro::Task<> TenantRemoteDataSource::updateMember(QString tenantId, QString memberId,
                                                   QString role)
{
    // Both ids pass through pathSegment(), so a bad member id stops the request as a bad
    // organisation id does. Ids "t1" and "m2" give "/tenant/t1/members/m2/role".
    const QString path = tenantPath(tenantId) + QStringLiteral("/members/") +
                         pathSegment(memberId) + QStringLiteral("/role");
    const Json body{{"role", toStd(role)}};
    co_await m_dio.put(path, body);
}

QCoro::Task<> TenantRemoteDataSource::removeMember(QString tenantId, QString memberId)
{
    const QString path =
        tenantPath(tenantId) + QStringLiteral("/members/") + pathSegment(memberId);
    co_await m_dio.del(path);
}

QCoro::Task<> TenantRemoteDataSource::acceptInvite(QString token)
{
    const QString path =
        QStringLiteral("/tenant/invites/") + pathSegment(token) + QStringLiteral("/accept");
    // There is nothing to send, yet the body is an empty object and not null.
    const Json body = Json::object();
    co_await m_dio.post(path, body);
}

QCoro::Task<QString> TenantRemoteDataSource::startKyb(QString tenantId)
{
    const QString path = tenantPath(tenantId) + QStringLiteral("/kyb/start");
    const Json body = Json::object();
    const Json answer = co_await m_dio.post(path, body);
    requireObject(answer, "kyb start");
    const auto url = answer.find("webSdkUrl");
    // A missing or null address is a valid answer and comes back as an empty string; any other
    // value that is not text throws.
    if (url == answer.end() || url->is_null())
        co_return QString();
    if (!url->is_string())
        throw JsonFormatError("kyb start.webSdkUrl: expected text or null");
    co_return toQString(url->get<std::string>());
}

} // namespace orvel
