/*
 * Converts the account record between JSON, its C++ form and a text form. Parsing goes field by
 * field: absent or null optional values keep the defaults of the structs, and a bad value ends the
 * whole parse. toJson and toString list the same fields by hand, so a new field has to be added to
 * each of them and to operator==-compared members in the header.
 */
#include "user_entity.h"

#include "core/utils/json_record.h"
#include "core/utils/json_integer.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel {

using namespace record;

namespace {

// Serves the bool fields only. std::optional converts to bool only explicitly, so an optional text
// cannot end up in this overload by accident.
QString show(bool value)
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
    // Leaves the switch for the return below, which also covers a value outside the enumerators.
    // Without a default label, the compiler can warn when a new status is not handled.
    case KycStatus::unverified:
        break;
    }
    return QStringLiteral("UNVERIFIED");
}

// Searches by comparing with kycStatusJson, so the spellings exist in one place. The match is
// case-sensitive: "VERIFIED" gives verified, "verified" gives nullopt. A new enumerator must also
// be added to this list, or its text will not be recognised.
std::optional<KycStatus> kycStatusFromJson(const QString &text)
{
    for (KycStatus s :
         {KycStatus::unverified, KycStatus::pending, KycStatus::verified, KycStatus::rejected}) {
        if (kycStatusJson(s) == text)
            return s;
    }
    return std::nullopt;
}

// Lowercases the JSON spelling, so PENDING becomes "KycStatus.pending"; this matches the
// enumerator only while the two differ in nothing but case.
QString kycStatusText(KycStatus status)
{
    return QStringLiteral("KycStatus.") + kycStatusJson(status).toLower();
}

// The last argument of each flag call is its default and must agree with the member initialisers
// in the header. For example, {"informer": true} gives analyst true, outbound true and informer
// true.
AvailableBots AvailableBots::fromJson(const Json &json)
{
    object(json, "AvailableBots");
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
        .arg(show(analyst), show(outbound), show(informer));
}

// Works on a local record that is returned only at the end, so a failure in a late field never
// leaves a half-filled one with the caller. Texts such as dateOfBirth and avatarUrl are kept as
// sent, with no check of their format.
UserEntity UserEntity::fromJson(const Json &json)
{
    static const char *r = "UserEntity";
    object(json, r);
    UserEntity u;
    u.id = text(json, r, "id");
    u.email = text(json, r, "email");
    u.phone = optionalText(json, r, "phone");
    u.firstName = optionalText(json, r, "firstName");
    u.lastName = optionalText(json, r, "lastName");
    u.middleName = optionalText(json, r, "middleName");
    u.country = optionalText(json, r, "country");
    u.avatarUrl = optionalText(json, r, "avatarUrl");
    u.postalCode = optionalText(json, r, "postalCode");
    u.dateOfBirth = optionalText(json, r, "dateOfBirth");
    if (const Json *v = find(json, "kycStatus"); present(v)) {
        // A value that is not a string becomes nullopt too, so the number 1 and the text "DONE"
        // share the failure below.
        const std::optional<KycStatus> status =
            v->is_string() ? kycStatusFromJson(toQString(v->get<std::string>())) : std::nullopt;
        // fail has to throw here, because *status is read right after it.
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
        // The result of integerFromJson is dereferenced without a test, so anything but a number
        // has to be turned away first. For example, 45.9 becomes 45, -2.7 becomes -2 and
        // 3000000000 becomes 2147483647.
        if (!v->is_number())
            fail(r, "aiTwinTimeoutSeconds", "a number or null", v);
        // Cut towards zero; a number past the range of the field stops at its end.
        u.aiTwinTimeoutSeconds = int(*integerFromJson(*v, {.dropFraction = true,
                                                           .clamp = true,
                                                           .min = std::numeric_limits<int>::min(),
                                                           .max = std::numeric_limits<int>::max()}));
    }
    u.aiTwinPrompt = optionalText(json, r, "aiTwinPrompt");
    u.aiTwinVoiceId = optionalText(json, r, "aiTwinVoiceId");
    // Absent or null keeps "EVERYONE". Unlike kycStatus, the text is not held against a list, so
    // an unknown setting is carried along unchanged.
    if (std::optional<QString> privacy = optionalText(json, r, "lastSeenPrivacy"))
        u.lastSeenPrivacy = *privacy;
    // Without this key the bots keep their struct defaults; a present object is parsed whole, and
    // a bad flag in it fails the user record as well.
    if (const Json *v = find(json, "availableBots"); present(v)) {
        if (!v->is_object())
            fail(r, "availableBots", "an object or null", v);
        u.availableBots = AvailableBots::fromJson(*v);
    }
    return u;
}

// The keys have to be spelled as fromJson reads them. ProfileBloc::userMap builds its map from
// this form, so renaming a key also changes what the views see.
Json UserEntity::toJson() const
{
    Json out = Json::object();
    out["id"] = toStd(id);
    out["email"] = toStd(email);
    out["phone"] = orNull(phone);
    out["firstName"] = orNull(firstName);
    out["lastName"] = orNull(lastName);
    out["middleName"] = orNull(middleName);
    out["country"] = orNull(country);
    out["avatarUrl"] = orNull(avatarUrl);
    out["postalCode"] = orNull(postalCode);
    out["dateOfBirth"] = orNull(dateOfBirth);
    out["kycStatus"] = toStd(kycStatusJson(kycStatus));
    out["emailVerified"] = emailVerified;
    out["fcmToken"] = orNull(fcmToken);
    out["username"] = orNull(username);
    out["status"] = orNull(status);
    out["aiTwinEnabled"] = aiTwinEnabled;
    out["aiTwinTimeoutSeconds"] = aiTwinTimeoutSeconds;
    out["aiTwinPrompt"] = orNull(aiTwinPrompt);
    out["aiTwinVoiceId"] = orNull(aiTwinVoiceId);
    out["lastSeenPrivacy"] = toStd(lastSeenPrivacy);
    out["availableBots"] = availableBots.toJson();
    return out;
}

QString UserEntity::toString() const
{
    const QStringList parts{
        QStringLiteral("id: ") + id,
        QStringLiteral("email: ") + email,
        QStringLiteral("phone: ") + show(phone),
        QStringLiteral("firstName: ") + show(firstName),
        QStringLiteral("lastName: ") + show(lastName),
        QStringLiteral("middleName: ") + show(middleName),
        QStringLiteral("country: ") + show(country),
        QStringLiteral("avatarUrl: ") + show(avatarUrl),
        QStringLiteral("postalCode: ") + show(postalCode),
        QStringLiteral("dateOfBirth: ") + show(dateOfBirth),
        QStringLiteral("kycStatus: ") + kycStatusText(kycStatus),
        QStringLiteral("emailVerified: ") + show(emailVerified),
        QStringLiteral("fcmToken: ") + show(fcmToken),
        QStringLiteral("username: ") + show(username),
        QStringLiteral("status: ") + show(status),
        QStringLiteral("aiTwinEnabled: ") + show(aiTwinEnabled),
        QStringLiteral("aiTwinTimeoutSeconds: ") + QString::number(aiTwinTimeoutSeconds),
        QStringLiteral("aiTwinPrompt: ") + show(aiTwinPrompt),
        QStringLiteral("aiTwinVoiceId: ") + show(aiTwinVoiceId),
        QStringLiteral("lastSeenPrivacy: ") + lastSeenPrivacy,
        QStringLiteral("availableBots: ") + availableBots.toString(),
    };
    return QStringLiteral("UserEntity(") + parts.join(QStringLiteral(", ")) + u')';
}

} // namespace orvel
