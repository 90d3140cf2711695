/*
 * Turns a verification status and the applicant's records into the labels, icons, colours and rows
 * that the screen draws. The functions are free and keep no state beyond constant tables, so the
 * same input gives the same output. Statuses and document types are compared as exact upper-case
 * strings, and a value that matches none falls through to a default at the end of its function.
 * The row builders share addRow, which leaves out missing fields, and send their dates through
 * kycDateText.
 */
#include "kyc_screen_texts.h"

#include "l10n/app_localizations.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>

namespace orvel {

// The status is tested before the flag: "PENDING" with inProgress set still looks Pending. The
// flag decides only for the remaining statuses, such as "UNVERIFIED" or an empty one.
KycAppearance kycAppearance(const AppLocalizations &texts, const QString &status, bool inProgress)
{
    if (status == u"VERIFIED")
        return {KycLook::Verified, texts.kycVerified(), texts.kycVerifiedDesc(),
                QStringLiteral("verified"), QColor(0x22C55E)};
    if (status == u"PENDING")
        return {KycLook::Pending, texts.kycPending(), texts.kycPendingDesc(),
                QStringLiteral("hourglass_empty"), QColor(0xF59E0B)};
    if (status == u"REJECTED")
        return {KycLook::Rejected, texts.kycRejected(), texts.kycRejectedDesc(),
                QStringLiteral("cancel"), QColor(0xEF4444)};
    if (inProgress)
        return {KycLook::InProgress, texts.kycInProgress(), texts.kycInProgressDesc(),
                QStringLiteral("edit_note"), QColor(0xF59E0B)};
    return {KycLook::Unverified, texts.kycUnverified(), texts.kycUnverifiedDesc(),
            QStringLiteral("person_outline"), QColor(0x64748B)};
}

// "PENDING" gives {true, true, false} and "REJECTED" gives {true, false, false}. The order must
// match kycStepLabels(), since the two arrays are paired by index.
std::array<bool, 3> kycStepsDone(const QString &status)
{
    const bool verified = status == u"VERIFIED";
    return {status != u"UNVERIFIED", verified || status == u"PENDING", verified};
}

const std::array<QString, 3> &kycStepLabels()
{
    // Fixed in every language.
    static const std::array<QString, 3> labels{QStringLiteral("Документы"),
                                               QStringLiteral("Проверка"),
                                               QStringLiteral("Готово")};
    return labels;
}

KycAction kycAction(const AppLocalizations &texts, const QString &status, bool inProgress)
{
    if (status == u"REJECTED")
        return {true, texts.retryVerification(), QStringLiteral("refresh")};
    // Has to come before the plain "UNVERIFIED" test below, or a form already begun would be
    // offered as a new start.
    if (status == u"PENDING" || (status == u"UNVERIFIED" && inProgress))
        return {true, texts.continueVerification(), QStringLiteral("play_arrow")};
    if (status == u"UNVERIFIED")
        return {true, texts.startVerification(), QStringLiteral("verified_user")};
    // A default KycAction has shown set to false and both texts empty.
    return {};
}

QString kycDateText(const QString &text)
{
    QDate date;
    // A bare date is matched over the whole text and skips the time zone handling below, so its
    // day cannot shift.
    static const QRegularExpression dateOnly(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (dateOnly.match(text).hasMatch()) {
        date = QDate::fromString(text, Qt::ISODate);
    } else {
        const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
        // A text without a zone parses as local time and keeps its own date. One with a zone moves
        // to UTC first: "2024-03-01T01:30:00+03:00" is 22:30 UTC on the day before and comes out
        // as "29.02.2024".
        if (time.isValid())
            date = time.timeSpec() == Qt::LocalTime ? time.date() : time.toUTC().date();
    }
    // Catches failures of both branches. "2024-02-31" fits the pattern but is no real day, so it
    // is returned as it came.
    if (!date.isValid())
        return text;
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

QString sumsubAddressText(const AppLocalizations &texts, const SumsubAddress &a)
{
    QStringList parts;
    if (a.street) {
        QString line = *a.street;
        if (a.buildingNumber)
            line += QStringLiteral(", ") + *a.buildingNumber;
        if (a.flatNumber)
            line += QStringLiteral(", ") + texts.addressApartment(*a.flatNumber);
        parts << line;
    }
    // Holds pointers to the optional fields to avoid copying them: *field asks whether there is a
    // value, **field is the text.
    for (const auto *field : {&a.town, &a.state, &a.postCode, &a.country}) {
        if (*field)
            parts << **field;
    }
    return parts.join(QStringLiteral(", "));
}

QString sumsubDocumentTypeName(const AppLocalizations &texts, const QString &type)
{
    if (type == u"PASSPORT")
        return texts.docTypePassport();
    if (type == u"ID_CARD")
        return texts.docTypeIdCard();
    if (type == u"DRIVERS" || type == u"DRIVING_LICENSE")
        return texts.docTypeDriverLicense();
    if (type == u"RESIDENCE_PERMIT")
        return texts.docTypeResidencePermit();
    // An unknown type code is shown as it was received, so the row still says something.
    return type;
}

namespace {

void addRow(QList<SumsubRow> &rows, const QString &label, const std::optional<QString> &value)
{
    if (value)
        rows.append({label, *value});
}

// A missing date stays missing, which lets addRow skip its row.
std::optional<QString> dateOf(const std::optional<QString> &value)
{
    return value ? std::optional<QString>(kycDateText(*value)) : std::nullopt;
}

} // namespace

QList<SumsubRow> sumsubPersonRows(const AppLocalizations &texts, const SumsubPersonInfo &info)
{
    QList<SumsubRow> rows;
    addRow(rows, texts.lastName(), info.lastName);
    addRow(rows, texts.firstName(), info.firstName);
    addRow(rows, texts.middleName(), info.middleName);
    addRow(rows, texts.dateOfBirth(), dateOf(info.dob));
    addRow(rows, texts.placeOfBirth(), info.placeOfBirth);
    addRow(rows, texts.nationality(), info.nationality);
    if (info.gender)
        rows.append({texts.gender(),
                     *info.gender == u"M" ? texts.genderMale() : texts.genderFemale()});
    addRow(rows, texts.country(), info.country);
    return rows;
}

QList<SumsubRow> sumsubDocumentRows(const AppLocalizations &texts, const SumsubIdDoc &doc)
{
    QList<SumsubRow> rows;
    if (doc.idDocType)
        rows.append({texts.documentType(), sumsubDocumentTypeName(texts, *doc.idDocType)});
    addRow(rows, texts.docNumber(), doc.number);
    // One name is enough for the row, and join() puts the space only between two names.
    if (doc.lastName || doc.firstName) {
        QStringList name;
        if (doc.lastName)
            name << *doc.lastName;
        if (doc.firstName)
            name << *doc.firstName;
        rows.append({texts.firstName(), name.join(u' ')});
    }
    addRow(rows, texts.docIssuedDate(), dateOf(doc.issuedDate));
    addRow(rows, texts.docValidUntil(), dateOf(doc.validUntil));
    addRow(rows, texts.docIssuedBy(), doc.issuedBy);
    addRow(rows, texts.country(), doc.country);
    return rows;
}

} // namespace orvel
