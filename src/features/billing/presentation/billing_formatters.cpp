/*
 * Turns raw billing values into screen text without using floating point for amounts. Amounts and
 * dates are checked first and come back unchanged when they don't parse. Transactions are
 * classified by searching their upper-cased type for known words, and the icon follows the credit
 * decision. Unknown types and feature keys fall through as they are.
 */
#include "billing_formatters.h"

#include "core/utils/iso_date_time.h"
#include "features/billing/domain/billing_entities.h"
#include "l10n/app_localizations.h"

namespace orvel {

namespace {

// Accepts ASCII digits only, which QChar::isDigit would not guarantee. Empty text fails, so a lone
// "-" is not taken for a number.
bool allDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

QString pad2(int value)
{
    return QString::number(value).rightJustified(2, u'0');
}

} // namespace

const QStringList &billingFeatureKeys()
{
    static const QStringList keys{
        QStringLiteral("voice_assistant"),    QStringLiteral("web_search"),
        QStringLiteral("ai_twin"),            QStringLiteral("outbound_call"),
        QStringLiteral("whisper_transcribe"), QStringLiteral("meeting_summary")};
    return keys;
}

// Works on the text, so an amount too long for a 64-bit integer loses no digits. The sign is taken
// off first and put back at the end.
QString planckToMicroOrv(const QString &planck)
{
    const bool negative = planck.startsWith(u'-');
    const QStringView digits = QStringView(planck).mid(negative ? 1 : 0);
    if (!allDigits(digits))
        return planck;
    // Division by 10^6 of a decimal text: the last six digits are the remainder.
    const QString padded = digits.toString().rightJustified(7, u'0');
    // Padding to seven characters leaves at least one digit here. "20500000" splits into "20" and
    // "500000", which ends as "20.5"; "42" becomes "0000042", which ends as "0.000042".
    QString whole = padded.left(padded.size() - 6);
    QString fraction = padded.right(6);
    qsizetype lead = 0;
    // Stops before the last digit, so "0000" shrinks to "0" and not to an empty text.
    while (lead < whole.size() - 1 && whole.at(lead) == u'0')
        ++lead;
    whole.remove(0, lead);
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    // A fraction of six zeros has been chopped to nothing, and the point is dropped with it:
    // "3000000" gives "3".
    const QString result = fraction.isEmpty() ? whole : whole + u'.' + fraction;
    return negative ? u'-' + result : result;
}

QString formatIsoDate(const QString &iso)
{
    const std::optional<IsoDateTime> parsed = IsoDateTime::parse(iso);
    if (!parsed)
        return iso;
    // Day and hour are both taken from the converted local time, so a time near midnight can show
    // a different date than the ISO text.
    const QDateTime local = parsed->toQDateTime().toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return pad2(d.day()) + u'.' + pad2(d.month()) + u'.' + QString::number(d.year()) + u' ' +
           pad2(t.hour()) + u':' + pad2(t.minute());
}

// The credit words are tested before the debit words, so a type holding both, such as
// "CHARGE_REFUND", counts as a credit. The sign decides only when no word matches, and an amount
// without "-", even an empty one, is then a credit.
bool isCreditTx(const BillingTransactionEntity &tx)
{
    const QString type = tx.type.toUpper();
    if (type.startsWith(u"TOPUP") || type.contains(u"REFUND") || type.contains(u"CREDIT"))
        return true;
    if (type.contains(u"SPEND") || type.contains(u"DEBIT") || type.contains(u"CHARGE"))
        return false;
    return !tx.amountPlanck.startsWith(u'-');
}

// Keeps the same order as isCreditTx, refund before charge, so label and arrow agree. A type known
// only by "CREDIT" has no label here and is returned in its original case.
QString typeLabel(const AppLocalizations &l10n, const BillingTransactionEntity &tx)
{
    const QString type = tx.type.toUpper();
    if (type.startsWith(u"TOPUP"))
        return l10n.billingTxTypeTopup();
    if (type.contains(u"REFUND"))
        return l10n.billingTxTypeRefund();
    if (type.contains(u"SPEND") || type.contains(u"DEBIT") || type.contains(u"CHARGE"))
        return l10n.billingTxTypeSpend();
    return tx.type;
}

QString txIcon(const BillingTransactionEntity &tx)
{
    return isCreditTx(tx) ? QStringLiteral("south_west") : QStringLiteral("north_east");
}

std::optional<QString> featureLabel(const AppLocalizations &l10n,
                                    const std::optional<QString> &featureKey)
{
    if (!featureKey)
        return std::nullopt;
    const QString &key = *featureKey;
    if (key == u"voice_assistant")
        return l10n.billingFeatureVoiceAssistant();
    if (key == u"web_search")
        return l10n.billingFeatureWebSearch();
    if (key == u"ai_twin")
        return l10n.billingFeatureAiTwin();
    if (key == u"outbound_call")
        return l10n.billingFeatureOutboundCall();
    if (key == u"whisper_transcribe")
        return l10n.billingFeatureWhisperTranscribe();
    if (key == u"meeting_summary")
        return l10n.billingFeatureMeetingSummary();
    return key;
}

QString featureLabelLong(const AppLocalizations &l10n, const QString &featureKey)
{
    if (featureKey == u"ai_twin")
        return l10n.billingFeatureAiTwinLong();
    if (featureKey == u"outbound_call")
        return l10n.billingFeatureOutboundCallLong();
    // Dereferencing is fine because the key passed is always set, and featureLabel returns no
    // value only for an unset key.
    return *featureLabel(l10n, featureKey);
}

} // namespace orvel
