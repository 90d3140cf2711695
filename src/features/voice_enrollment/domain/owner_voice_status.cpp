/*
 * Turns the owner-voice status into JSON and back, and into a one-line text. Parsing is strict
 * about types and throws JsonFormatError on the first mismatch, so a caller gets a complete status
 * or none. For the two optional fields a missing key and a null mean the same, an empty optional.
 */
#include "features/voice_enrollment/domain/owner_voice_status.h"

namespace orvel {

OwnerVoiceStatus OwnerVoiceStatus::fromJson(const Json &json)
{
    if (!json.is_object())
        throw JsonFormatError("OwnerVoiceStatus: expected an object");
    // The contains() test has to come first: reading a missing key of a const object with [] is
    // not allowed.
    if (!json.contains("enrolled") || !json["enrolled"].is_boolean())
        throw JsonFormatError("OwnerVoiceStatus.enrolled: expected a boolean");
    OwnerVoiceStatus status;
    status.enrolled = json["enrolled"].get<bool>();
    if (json.contains("speakerId") && !json["speakerId"].is_null()) {
        if (!json["speakerId"].is_string())
            throw JsonFormatError("OwnerVoiceStatus.speakerId: expected a text");
        status.speakerId = toQString(json["speakerId"].get<std::string>());
    }
    // A value that is not a string becomes an invalid QDateTime, so the one isValid() test below
    // rejects a number and a malformed text alike.
    if (json.contains("enrolledAt") && !json["enrolledAt"].is_null()) {
        const QDateTime at = json["enrolledAt"].is_string()
            ? QDateTime::fromString(toQString(json["enrolledAt"].get<std::string>()),
                                    Qt::ISODateWithMs)
            : QDateTime();
        if (!at.isValid())
            throw JsonFormatError("OwnerVoiceStatus.enrolledAt: expected an ISO-8601 time");
        status.enrolledAt = at;
    }
    return status;
}

Json OwnerVoiceStatus::toJson() const
{
    // Empty optionals are written as null, not left out, so the three keys are present in the
    // result and fromJson reads them back as empty.
    return Json{{"enrolled", enrolled},
                {"speakerId", speakerId ? Json(toStd(*speakerId)) : Json()},
                {"enrolledAt",
                 enrolledAt ? Json(toStd(enrolledAt->toString(Qt::ISODateWithMs))) : Json()}};
}

QString OwnerVoiceStatus::toString() const
{
    return QStringLiteral("OwnerVoiceStatus(enrolled: %1, speakerId: %2, enrolledAt: %3)")
        .arg(enrolled ? QStringLiteral("true") : QStringLiteral("false"),
             speakerId.value_or(QStringLiteral("null")),
             enrolledAt ? enrolledAt->toString(Qt::ISODateWithMs) : QStringLiteral("null"));
}

} // namespace orvel
