#include "user_entity.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel {

namespace {

[[noreturn]] void fail(const char *record, const char *key, const char *expected,
                       const Json *value)
{
    std::string text = std::string(record) + '.' + key + ": expected " + expected;
    text += value ? std::string(", got ") + value->type_name() : std::string(", missing");
    throw JsonFormatError(text);
}

const Json *find(const Json &json, const char *key)
{
    const auto it = json.find(key);
    return it == json.end() ? nullptr : &*it;
}

bool present(const Json *v)
{
    return v && !v->is_null();
}

QString requiredText(const Json &json, const char *record, const char *key)
{
    const Json *v = find(json, key);
    if (!v || !v->is_string())
        fail(record, key, "text", v);
    return toQString(v->get<std::string>());
}

std::optional<QString> optionalText(const Json &json, const char *record, const char *key)
{
    const Json *v = find(json, key);
    if (!present(v))
        return std::nullopt;
    if (!v->is_string())
        fail(record, key, "text or null", v);
    return toQString(v->get<std::string>());
}

bool flag(const Json &json, const char *record, const char *key, bool fallback)
{
    const Json *v = find(json, key);
    if (!present(v))
        return fallback;
    if (!v->is_boolean())
        fail(record, key, "a boolean or null", v);
    return v->get<bool>();
}

void requireObject(const Json &json, const char *record)
{
    if (!json.is_object())
        throw JsonFormatError(std::string(record) + ": expected an object, got " +
                              json.type_name());
}

Json textOrNull(const std::optional<QString> &value)
{
    return value ? Json(toStd(*value)) : Json(nullptr);
}

QString shown(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("null");
}

QString shown(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QString kycStatusJson(KycStatus status)
{
    switch (status) {
    case KycStatus::pending:
        return QStringLiteral("PENDING");
    case KycStatus::verified:
        return QStringLiteral("VERIFIED");
    case KycStatus::rejected:
        return QStringLiteral("REJECTED");
    case KycStatus::unverified:
        break;
    }
    return QStringLiteral("UNVERIFIED");
}

std::optional<KycStatus> kycStatusFromJson(const QString &text)
{
    for (KycStatus s :
         {KycStatus::unverified, KycStatus::pending, KycStatus::verified, KycStatus::rejected}) {
        if (kycStatusJson(s) == text)
            return s;
    }
    return std::nullopt;
}

QString kycStatusText(KycStatus status)
{
    return QStringLiteral("KycStatus.") + kycStatusJson(status).toLower();
}

AvailableBots AvailableBots::fromJson(const Json &json)
{
    requireObject(json, "AvailableBots");
    AvailableBots out;
    out.analyst = flag(json, "AvailableBots", "analyst", true);
    out.outbound = flag(json, "AvailableBots", "outbound", true);
    out.informer = flag(json, "AvailableBots", "informer", false);
    return out;
}

Json AvailableBots::toJson() const
{
    return Json{{"analyst", analyst}, {"outbound", outbound}, {"informer", informer}};
}

QString AvailableBots::toString() const
{
    return QStringLiteral("AvailableBots(analyst: %1, outbound: %2, informer: %3)")
        .arg(shown(analyst), shown(outbound), shown(informer));
}

UserEntity UserEntity::fromJson(const Json &json)
{
    static const char *r = "UserEntity";
    requireObject(json, r);
    UserEntity u;
    u.id = requiredText(json, r, "id");
    u.email = requiredText(json, r, "email");
    u.phone = optionalText(json, r, "phone");
    u.firstName = optionalText(json, r, "firstName");
    u.lastName = optionalText(json, r, "lastName");
    u.middleName = optionalText(json, r, "middleName");
    u.country = optionalText(json, r, "country");
    u.avatarUrl = optionalText(json, r, "avatarUrl");
    u.postalCode = optionalText(json, r, "postalCode");
    u.dateOfBirth = optionalText(json, r, "dateOfBirth");
    if (const Json *v = find(json, "kycStatus"); present(v)) {
        const std::optional<KycStatus> status =
            v->is_string() ? kycStatusFromJson(toQString(v->get<std::string>())) : std::nullopt;
        if (!status)
            fail(r, "kycStatus", "one of UNVERIFIED, PENDING, VERIFIED, REJECTED or null", v);
        u.kycStatus = *status;
    }
    u.emailVerified = flag(json, r, "emailVerified", false);
    u.fcmToken = optionalText(json, r, "fcmToken");
    u.username = optionalText(json, r, "username");
    u.status = optionalText(json, r, "status");
    u.aiTwinEnabled = flag(json, r, "aiTwinEnabled", false);
    if (const Json *v = find(json, "aiTwinTimeoutSeconds"); present(v)) {
        if (!v->is_number())
            fail(r, "aiTwinTimeoutSeconds", "a number or null", v);
        // Cut towards zero; a number past the range of the field stops at its end.
        const double seconds = std::trunc(v->get<double>());
        constexpr double lo = std::numeric_limits<int>::min();
        constexpr double hi = std::numeric_limits<int>::max();
        u.aiTwinTimeoutSeconds = int(std::clamp(seconds, lo, hi));
    }
    u.aiTwinPrompt = optionalText(json, r, "aiTwinPrompt");
    u.aiTwinVoiceId = optionalText(json, r, "aiTwinVoiceId");
    if (std::optional<QString> privacy = optionalText(json, r, "lastSeenPrivacy"))
        u.lastSeenPrivacy = *privacy;
    if (const Json *v = find(json, "availableBots"); present(v)) {
        if (!v->is_object())
            fail(r, "availableBots", "an object or null", v);
        u.availableBots = AvailableBots::fromJson(*v);
    }
    return u;
}

Json UserEntity::toJson() const
{
    Json out = Json::object();
    out["id"] = toStd(id);
    out["email"] = toStd(email);
    out["phone"] = textOrNull(phone);
    out["firstName"] = textOrNull(firstName);
    out["lastName"] = textOrNull(lastName);
    out["middleName"] = textOrNull(middleName);
    out["country"] = textOrNull(country);
    out["avatarUrl"] = textOrNull(avatarUrl);
    out["postalCode"] = textOrNull(postalCode);
    out["dateOfBirth"] = textOrNull(dateOfBirth);
    out["kycStatus"] = toStd(kycStatusJson(kycStatus));
    out["emailVerified"] = emailVerified;
    out["fcmToken"] = textOrNull(fcmToken);
    out["username"] = textOrNull(username);
    out["status"] = textOrNull(status);
    out["aiTwinEnabled"] = aiTwinEnabled;
    out["aiTwinTimeoutSeconds"] = aiTwinTimeoutSeconds;
    out["aiTwinPrompt"] = textOrNull(aiTwinPrompt);
    out["aiTwinVoiceId"] = textOrNull(aiTwinVoiceId);
    out["lastSeenPrivacy"] = toStd(lastSeenPrivacy);
    out["availableBots"] = availableBots.toJson();
    return out;
}

QString UserEntity::toString() const
{
    const QStringList parts{
        QStringLiteral("id: ") + id,
        QStringLiteral("email: ") + email,
        QStringLiteral("phone: ") + shown(phone),
        QStringLiteral("firstName: ") + shown(firstName),
        QStringLiteral("lastName: ") + shown(lastName),
        QStringLiteral("middleName: ") + shown(middleName),
        QStringLiteral("country: ") + shown(country),
        QStringLiteral("avatarUrl: ") + shown(avatarUrl),
        QStringLiteral("postalCode: ") + shown(postalCode),
        QStringLiteral("dateOfBirth: ") + shown(dateOfBirth),
        QStringLiteral("kycStatus: ") + kycStatusText(kycStatus),
        QStringLiteral("emailVerified: ") + shown(emailVerified),
        QStringLiteral("fcmToken: ") + shown(fcmToken),
        QStringLiteral("username: ") + shown(username),
        QStringLiteral("status: ") + shown(status),
        QStringLiteral("aiTwinEnabled: ") + shown(aiTwinEnabled),
        QStringLiteral("aiTwinTimeoutSeconds: ") + QString::number(aiTwinTimeoutSeconds),
        QStringLiteral("aiTwinPrompt: ") + shown(aiTwinPrompt),
        QStringLiteral("aiTwinVoiceId: ") + shown(aiTwinVoiceId),
        QStringLiteral("lastSeenPrivacy: ") + lastSeenPrivacy,
        QStringLiteral("availableBots: ") + availableBots.toString(),
    };
    return QStringLiteral("UserEntity(") + parts.join(QStringLiteral(", ")) + u')';
}

} // namespace orvel
