/*
 * Turns the verification answers into typed records, and the applicant records back into JSON, a
 * text form and a hash. SumsubApplicantEntity is the root: its fromJson, toJson and qHash call
 * those of the review result, person, address and document records it holds, so a bad value deep
 * inside makes the whole read fail. The checking helpers take the record's name in r for the error
 * text. A new applicant field has to be added to fromJson, toJson, toString and qHash by hand,
 * while operator== picks it up by itself.
 */
#include "kyc_entities.h"

#include "features/shared/record_lists.h"

#include <QHashFunctions>

namespace orvel {

using namespace record;

KycStartResponse KycStartResponse::fromJson(const Json &json)
{
    const char *r = "KycStartResponse";
    object(json, r);
    KycStartResponse out;
    // Both keys are checked for type; the older name stands in only for a missing id.
    const std::optional<QString> id = optionalText(json, r, "applicantId");
    const std::optional<QString> legacyId = optionalText(json, r, "sumsubApplicantId");
    // The choice is by presence, not content: an empty applicantId still wins, while a null one
    // with a sumsubApplicantId of "b7" gives "b7".
    out.applicantId = id ? id : legacyId;
    // The one text here that is not optional in the record, so a missing or null address becomes
    // an empty string instead of a failure.
    out.webSdkUrl = optionalText(json, r, "webSdkUrl").value_or(QString());
    out.sdkBaseUrl = optionalText(json, r, "sdkBaseUrl");
    out.status = optionalText(json, r, "status");
    // Kept as the text that arrived; it is not read as a time here.
    out.expiresAt = optionalText(json, r, "expiresAt");
    return out;
}

SumsubReviewResult SumsubReviewResult::fromJson(const Json &json)
{
    const char *r = "SumsubReviewResult";
    object(json, r);
    SumsubReviewResult out;
    out.reviewAnswer = optionalText(json, r, "reviewAnswer");
    // The lambda checks single elements, so one label that is not text, null included, fails the
    // whole record.
    out.rejectLabels = list<QString>(json, r, "rejectLabels", [r](const Json &e) {
        if (!e.is_string())
            fail(r, "rejectLabels[]", "text", &e);
        return toQString(e.get<std::string>());
    });
    return out;
}

Json SumsubReviewResult::toJson() const
{
    // Made as an array from the start, since a default Json is null and a record without labels
    // would then write null instead of [].
    Json labels = Json::array();
    for (const QString &label : rejectLabels)
        labels.push_back(toStd(label));
    // Because its pairs begin with a text, this brace list becomes an object and not an array of
    // arrays.
    return Json{{"reviewAnswer", orNull(reviewAnswer)}, {"rejectLabels", labels}};
}

QString SumsubReviewResult::toString() const
{
    return textForm("SumsubReviewResult",
                    {{"reviewAnswer", show(reviewAnswer)}, {"rejectLabels", show(rejectLabels)}});
}

// All eight texts are optional, so an empty object is accepted and gives a record with nothing
// set, while a number under dob fails.
SumsubPersonInfo SumsubPersonInfo::fromJson(const Json &json)
{
    const char *r = "SumsubPersonInfo";
    object(json, r);
    SumsubPersonInfo out;
    out.firstName = optionalText(json, r, "firstName");
    out.lastName = optionalText(json, r, "lastName");
    out.middleName = optionalText(json, r, "middleName");
    out.dob = optionalText(json, r, "dob");
    out.placeOfBirth = optionalText(json, r, "placeOfBirth");
    out.country = optionalText(json, r, "country");
    out.nationality = optionalText(json, r, "nationality");
    out.gender = optionalText(json, r, "gender");
    return out;
}

// Uses the same keys as fromJson, so what is written here can be read back to an equal record.
Json SumsubPersonInfo::toJson() const
{
    return Json{{"firstName", orNull(firstName)},       {"lastName", orNull(lastName)},
                {"middleName", orNull(middleName)},     {"dob", orNull(dob)},
                {"placeOfBirth", orNull(placeOfBirth)}, {"country", orNull(country)},
                {"nationality", orNull(nationality)},   {"gender", orNull(gender)}};
}

QString SumsubPersonInfo::toString() const
{
    return textForm("SumsubPersonInfo",
                    {{"firstName", show(firstName)},
                     {"lastName", show(lastName)},
                     {"middleName", show(middleName)},
                     {"dob", show(dob)},
                     {"placeOfBirth", show(placeOfBirth)},
                     {"country", show(country)},
                     {"nationality", show(nationality)},
                     {"gender", show(gender)}});
}

// The document number is text too: {"number": 123} fails and {"number": "123"} is kept as it is.
// The dates are also taken as plain text, with no check of their form.
SumsubIdDoc SumsubIdDoc::fromJson(const Json &json)
{
    const char *r = "SumsubIdDoc";
    object(json, r);
    SumsubIdDoc out;
    out.idDocType = optionalText(json, r, "idDocType");
    out.number = optionalText(json, r, "number");
    out.firstName = optionalText(json, r, "firstName");
    out.lastName = optionalText(json, r, "lastName");
    out.issuedDate = optionalText(json, r, "issuedDate");
    out.validUntil = optionalText(json, r, "validUntil");
    out.issuedBy = optionalText(json, r, "issuedBy");
    out.country = optionalText(json, r, "country");
    return out;
}

// Absent fields are written as null, which optionalText reads back as absent.
Json SumsubIdDoc::toJson() const
{
    return Json{{"idDocType", orNull(idDocType)},   {"number", orNull(number)},
                {"firstName", orNull(firstName)},   {"lastName", orNull(lastName)},
                {"issuedDate", orNull(issuedDate)}, {"validUntil", orNull(validUntil)},
                {"issuedBy", orNull(issuedBy)},     {"country", orNull(country)}};
}

QString SumsubIdDoc::toString() const
{
    return textForm("SumsubIdDoc", {{"idDocType", show(idDocType)},
                                    {"number", show(number)},
                                    {"firstName", show(firstName)},
                                    {"lastName", show(lastName)},
                                    {"issuedDate", show(issuedDate)},
                                    {"validUntil", show(validUntil)},
                                    {"issuedBy", show(issuedBy)},
                                    {"country", show(country)}});
}

// The building, flat and post code values are texts, so leading zeros and forms such as "12B"
// survive.
SumsubAddress SumsubAddress::fromJson(const Json &json)
{
    const char *r = "SumsubAddress";
    object(json, r);
    SumsubAddress out;
    out.street = optionalText(json, r, "street");
    out.buildingNumber = optionalText(json, r, "buildingNumber");
    out.flatNumber = optionalText(json, r, "flatNumber");
    out.town = optionalText(json, r, "town");
    out.state = optionalText(json, r, "state");
    out.postCode = optionalText(json, r, "postCode");
    out.country = optionalText(json, r, "country");
    return out;
}

Json SumsubAddress::toJson() const
{
    return Json{{"street", orNull(street)},     {"buildingNumber", orNull(buildingNumber)},
                {"flatNumber", orNull(flatNumber)}, {"town", orNull(town)},
                {"state", orNull(state)},       {"postCode", orNull(postCode)},
                {"country", orNull(country)}};
}

QString SumsubAddress::toString() const
{
    return textForm("SumsubAddress", {{"street", show(street)},
                                      {"buildingNumber", show(buildingNumber)},
                                      {"flatNumber", show(flatNumber)},
                                      {"town", show(town)},
                                      {"state", show(state)},
                                      {"postCode", show(postCode)},
                                      {"country", show(country)}});
}

SumsubApplicantEntity SumsubApplicantEntity::fromJson(const Json &json)
{
    const char *r = "SumsubApplicantEntity";
    object(json, r);
    SumsubApplicantEntity out;
    const Json *id = find(json, "applicantId");
    // A missing key leaves id null, so that is tested before is_string(). A JSON null is not a
    // string and fails too. fail() has to throw, because id is dereferenced right after it.
    if (!id || !id->is_string())
        fail(r, "applicantId", "text", id);
    out.applicantId = toQString(id->get<std::string>());
    out.createdAt = optionalText(json, r, "createdAt");
    out.reviewStatus = optionalText(json, r, "reviewStatus");
    // When nothing is there the optional stays empty, which is not equal to a record whose own
    // fields are all absent.
    if (const Json *v = find(json, "reviewResult"); present(v))
        out.reviewResult = SumsubReviewResult::fromJson(*v);
    if (const Json *v = find(json, "info"); present(v))
        out.info = SumsubPersonInfo::fromJson(*v);
    // Elements go through the strict fromJson of their type, so one malformed address rejects the
    // applicant as a whole.
    out.addresses = list<SumsubAddress>(json, r, "addresses", &SumsubAddress::fromJson);
    out.idDocs = list<SumsubIdDoc>(json, r, "idDocs", &SumsubIdDoc::fromJson);
    return out;
}

Json SumsubApplicantEntity::toJson() const
{
    // applicantId is written as text even when it is empty, while the nested optionals become null
    // when they hold nothing.
    return Json{{"applicantId", toStd(applicantId)},
                {"createdAt", orNull(createdAt)},
                {"reviewStatus", orNull(reviewStatus)},
                {"reviewResult", reviewResult ? reviewResult->toJson() : Json(nullptr)},
                {"info", info ? info->toJson() : Json(nullptr)},
                {"addresses", arrayOf(addresses)},
                {"idDocs", arrayOf(idDocs)}};
}

QString SumsubApplicantEntity::toString() const
{
    // applicantId goes in as it is, without show(), because it is a plain text and not an
    // optional.
    return textForm("SumsubApplicantEntity", {{"applicantId", applicantId},
                                              {"createdAt", show(createdAt)},
                                              {"reviewStatus", show(reviewStatus)},
                                              {"reviewResult", show(reviewResult)},
                                              {"info", show(info)},
                                              {"addresses", show(addresses)},
                                              {"idDocs", show(idDocs)}});
}

// Labels are folded in list order, so the same labels in another order will usually hash
// differently, in step with operator==, which compares the lists by position.
size_t qHash(const SumsubReviewResult &r, size_t seed)
{
    size_t h = hashOf(r.reviewAnswer, seed);
    for (const QString &label : r.rejectLabels)
        h = qHashMulti(seed, h, label);
    return h;
}

size_t qHash(const SumsubPersonInfo &p, size_t seed)
{
    size_t h = seed;
    // Pointers keep the optionals from being copied. Passing h on as the next seed makes the
    // position count, so "Ann" as firstName and "Ann" as lastName will usually give different
    // hashes.
    for (const auto *field : {&p.firstName, &p.lastName, &p.middleName, &p.dob, &p.placeOfBirth,
                              &p.country, &p.nationality, &p.gender})
        h = hashOf(*field, h);
    return h;
}

// Covers the same eight fields that operator== compares. Leaving one out would only cause more
// collisions, but hashing something that operator== ignores would break lookups, as equal records
// could then differ in hash.
size_t qHash(const SumsubIdDoc &d, size_t seed)
{
    size_t h = seed;
    for (const auto *field : {&d.idDocType, &d.number, &d.firstName, &d.lastName, &d.issuedDate,
                              &d.validUntil, &d.issuedBy, &d.country})
        h = hashOf(*field, h);
    return h;
}

size_t qHash(const SumsubAddress &a, size_t seed)
{
    size_t h = seed;
    for (const auto *field : {&a.street, &a.buildingNumber, &a.flatNumber, &a.town, &a.state,
                              &a.postCode, &a.country})
        h = hashOf(*field, h);
    return h;
}

size_t qHash(const SumsubApplicantEntity &e, size_t seed)
{
    size_t h = qHashMulti(seed, e.applicantId);
    h = hashOf(e.createdAt, h);
    h = hashOf(e.reviewStatus, h);
    // An absent record hashes -1, so that absence also feeds into h. The :: is needed because the
    // qHash overloads of this namespace hide the global ones, and an int argument brings in no
    // namespace of its own.
    h = e.reviewResult ? qHash(*e.reviewResult, h) : ::qHash(-1, h);
    h = e.info ? qHash(*e.info, h) : ::qHash(-1, h);
    for (const SumsubAddress &a : e.addresses)
        h = qHash(a, h);
    for (const SumsubIdDoc &d : e.idDocs)
        h = qHash(d, h);
    return h;
}

} // namespace orvel
