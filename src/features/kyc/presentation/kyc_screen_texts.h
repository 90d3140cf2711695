#pragma once

#include "features/kyc/domain/kyc_entities.h"

#include <QColor>
#include <QList>
#include <QString>
#include <array>

namespace orvel {

class AppLocalizations;

// What the verification screen shows for a status, worked out without a window.

enum class KycLook { Verified, Pending, Rejected, InProgress, Unverified };

struct KycAppearance
{
    KycLook look = KycLook::Unverified;
    QString label;
    QString description;
    QString icon;
    QColor colour;
};
KycAppearance kycAppearance(const AppLocalizations &texts, const QString &status, bool inProgress);

// "Документы", "Проверка", "Готово": which of the three steps are done.
std::array<bool, 3> kycStepsDone(const QString &status);
const std::array<QString, 3> &kycStepLabels();

// The action button: none for a verified or unknown status.
struct KycAction
{
    bool shown = false;
    QString label;
    QString icon;
};
KycAction kycAction(const AppLocalizations &texts, const QString &status, bool inProgress);

// dd.MM.yyyy: the UTC date of a text with a zone, the date as written otherwise; a text that
// does not read as an ISO-8601 date or time comes back unchanged.
QString kycDateText(const QString &text);

// "Main St, 5, apt. 12, Riga, LVA"; building and flat only together with a street.
QString sumsubAddressText(const AppLocalizations &texts, const SumsubAddress &address);

QString sumsubDocumentTypeName(const AppLocalizations &texts, const QString &type);

struct SumsubRow
{
    QString label;
    QString value;
    bool operator==(const SumsubRow &) const = default;
};
QList<SumsubRow> sumsubPersonRows(const AppLocalizations &texts, const SumsubPersonInfo &info);
QList<SumsubRow> sumsubDocumentRows(const AppLocalizations &texts, const SumsubIdDoc &doc);

} // namespace orvel
