#pragma once

#include "core/utils/json.h"

#include <QString>
#include <optional>

namespace orvel {

// Where the user's identity verification stands; also the vocabulary of the verification
// status.
enum class KycStatus { unverified, pending, verified, rejected };

// "UNVERIFIED", "PENDING", "VERIFIED", "REJECTED".
QString kycStatusJson(KycStatus status);
// The status of an exact JSON text; nullopt for any other text.
std::optional<KycStatus> kycStatusFromJson(const QString &text);
// "KycStatus.verified" and so on.
QString kycStatusText(KycStatus status);

// Which AI bots the account may use; each flag defaults by itself.
struct AvailableBots
{
    bool analyst = true;
    bool outbound = true;
    bool informer = false;

    // Each value a boolean or null; anything else fails with JsonFormatError.
    static AvailableBots fromJson(const Json &json);
    Json toJson() const;
    QString toString() const;
    bool operator==(const AvailableBots &) const = default;
};

// The signed-in user's own account record, read strictly from the answer of GET "/profile":
// a value of the wrong type fails the whole parse with a JsonFormatError naming the field.
// Keys the record does not know are ignored (the cached raw answer still has them). The text
// form holds personal data: for tests, never for logs.
struct UserEntity
{
    QString id;
    QString email;
    std::optional<QString> phone;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    std::optional<QString> middleName;
    std::optional<QString> country;
    std::optional<QString> avatarUrl;
    std::optional<QString> postalCode;
    std::optional<QString> dateOfBirth;
    KycStatus kycStatus = KycStatus::unverified;
    bool emailVerified = false;
    std::optional<QString> fcmToken;
    std::optional<QString> username;
    std::optional<QString> status;
    bool aiTwinEnabled = false;
    int aiTwinTimeoutSeconds = 30;
    std::optional<QString> aiTwinPrompt;
    std::optional<QString> aiTwinVoiceId;
    QString lastSeenPrivacy = QStringLiteral("EVERYONE");
    AvailableBots availableBots;

    static UserEntity fromJson(const Json &json);
    // All 21 keys in field order; absent values as null.
    Json toJson() const;
    QString toString() const;
    bool operator==(const UserEntity &) const = default;
};

} // namespace orvel
