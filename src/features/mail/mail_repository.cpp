/*
 * Turns the service's JSON for the mail account into typed records and passes the account request
 * on. MailRepositoryImpl::getAccount() hands its caller the task of
 * MailRemoteDataSource::getAccount(), which awaits the reply and gives the body to
 * MailAccountEntity::fromJson(). The parsers read their fields through the helpers in the unnamed
 * namespace, so a missing or mistyped required field ends in a JsonFormatError that names the
 * record and the field.
 */
#include "mail_repository.h"

#include "core/api/dio_client.h"

#include <cmath>

namespace orvel {

namespace {

[[noreturn]] void badField(const char *type, const char *field, const Json &value)
{
    throw JsonFormatError(std::string(type) + "." + field + ": unexpected " + value.type_name());
}

// An absent key and a value that is no object both read as JSON null, so callers have one case to
// test. The null is static because a reference to it is returned.
const Json &member(const Json &json, const char *key)
{
    static const Json null;
    if (!json.is_object())
        return null;
    const auto it = json.find(key);
    return it == json.end() ? null : *it;
}

QString requiredText(const char *type, const Json &json, const char *field)
{
    const Json &v = member(json, field);
    if (!v.is_string())
        badField(type, field, v);
    return toQString(v.get<std::string>());
}

// Any JSON number; the integer part is kept.
qint64 requiredNumber(const char *type, const Json &json, const char *field)
{
    const Json &v = member(json, field);
    if (v.is_number_integer())
        return v.get<qint64>();
    // Infinity and NaN are refused because they have no integer value; 993.7 gives 993 and -1.5
    // gives -1.
    if (v.is_number_float() && std::isfinite(v.get<double>()))
        return qint64(std::trunc(v.get<double>()));
    badField(type, field, v);
}

} // namespace

MailClientSettings MailClientSettings::fromJson(const Json &json)
{
    if (!json.is_object())
        throw JsonFormatError("MailClientSettings: expected an object");
    constexpr const char *type = "MailClientSettings";
    return MailClientSettings{
        requiredText(type, json, "host"), requiredNumber(type, json, "imapPort"),
        requiredNumber(type, json, "smtpPort"), requiredText(type, json, "login")};
}

MailAccountEntity MailAccountEntity::fromJson(const Json &json)
{
    if (!json.is_object())
        throw JsonFormatError("MailAccountEntity: expected an object");
    constexpr const char *type = "MailAccountEntity";
    MailAccountEntity a;
    a.address = requiredText(type, json, "address");
    a.localpart = requiredText(type, json, "localpart");
    a.domain = requiredText(type, json, "domain");
    a.status = requiredText(type, json, "status");
    // Optional: an absent key and an explicit null both leave clientSettings unset, while another
    // value that is no object makes the nested parser throw.
    const Json &settings = member(json, "clientSettings");
    if (!settings.is_null())
        a.clientSettings = MailClientSettings::fromJson(settings);
    return a;
}

QCoro::Task<MailAccountEntity> MailRemoteDataSource::getAccount()
{
    const Json body = co_await m_dio.get(QStringLiteral("/mail/account"));
    co_return MailAccountEntity::fromJson(body);
}

QCoro::Task<MailAccountEntity> MailRepositoryImpl::getAccount()
{
    return m_remote.getAccount();
}

} // namespace orvel
