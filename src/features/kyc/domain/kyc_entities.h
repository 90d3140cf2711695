#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QString>
#include <optional>

namespace orvel {

// The records of identity verification. fromJson() is strict: a value of the wrong JSON type
// fails with a JsonFormatError naming the field, a missing key and null are the same for
// optional texts. toJson() writes every key in field order, absent values as null. The text
// forms name every field and may hold personal data: they are for tests, never for logs.

// The answer of a started verification; only `webSdkUrl` is used.
struct KycStartResponse
{
    std::optional<QString> applicantId;
    QString webSdkUrl;
    std::optional<QString> sdkBaseUrl;
    std::optional<QString> status;
    std::optional<QString> expiresAt;

    static KycStartResponse fromJson(const Json &json);
    bool operator==(const KycStartResponse &) const = default;
};

struct SumsubReviewResult
{
    std::optional<QString> reviewAnswer;
    QList<QString> rejectLabels;

    static SumsubReviewResult fromJson(const Json &json);
    Json toJson() const;
    QString toString() const;
    bool operator==(const SumsubReviewResult &) const = default;
};

struct SumsubPersonInfo
{
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    std::optional<QString> middleName;
    std::optional<QString> dob;
    std::optional<QString> placeOfBirth;
    std::optional<QString> country;
    std::optional<QString> nationality;
    std::optional<QString> gender;

    static SumsubPersonInfo fromJson(const Json &json);
    Json toJson() const;
    QString toString() const;
    bool operator==(const SumsubPersonInfo &) const = default;
};

struct SumsubIdDoc
{
    std::optional<QString> idDocType;
    std::optional<QString> number;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    std::optional<QString> issuedDate;
    std::optional<QString> validUntil;
    std::optional<QString> issuedBy;
    std::optional<QString> country;

    static SumsubIdDoc fromJson(const Json &json);
    Json toJson() const;
    QString toString() const;
    bool operator==(const SumsubIdDoc &) const = default;
};

struct SumsubAddress
{
    std::optional<QString> street;
    std::optional<QString> buildingNumber;
    std::optional<QString> flatNumber;
    std::optional<QString> town;
    std::optional<QString> state;
    std::optional<QString> postCode;
    std::optional<QString> country;

    static SumsubAddress fromJson(const Json &json);
    Json toJson() const;
    QString toString() const;
    bool operator==(const SumsubAddress &) const = default;
};

// The applicant as the verification vendor confirmed it.
struct SumsubApplicantEntity
{
    QString applicantId;
    std::optional<QString> createdAt;
    std::optional<QString> reviewStatus;
    std::optional<SumsubReviewResult> reviewResult;
    std::optional<SumsubPersonInfo> info;
    QList<SumsubAddress> addresses;
    QList<SumsubIdDoc> idDocs;

    static SumsubApplicantEntity fromJson(const Json &json);
    Json toJson() const;
    QString toString() const;
    bool operator==(const SumsubApplicantEntity &) const = default;
};

size_t qHash(const SumsubReviewResult &r, size_t seed = 0);
size_t qHash(const SumsubPersonInfo &p, size_t seed = 0);
size_t qHash(const SumsubIdDoc &d, size_t seed = 0);
size_t qHash(const SumsubAddress &a, size_t seed = 0);
size_t qHash(const SumsubApplicantEntity &e, size_t seed = 0);

} // namespace orvel
