/*
 * Decides how a person found by search is named and whether a contact request may be sent to them
 * now. pendingRequest() picks the record that matters, and maySend() and resendAt() both work from
 * the start time that startOf() reads from it. cooldownText() then turns the result of resendAt()
 * into the remaining wait. The functions hold no state and take the current time as an argument,
 * so one `now` should serve a whole decision.
 */
#include "contact_request_rules.h"

#include "core/utils/iso_date_time.h"
#include "core/utils/outside_text.h"
#include "l10n/app_localizations.h"

namespace orvel {

QString personFullName(const std::optional<QString> &firstName,
                       const std::optional<QString> &lastName)
{
    QStringList parts;
    for (const std::optional<QString> &part : {firstName, lastName}) {
        // A missing part counts as empty and is skipped, so a lone last name gets no leading
        // space.
        if (const QString shown = shownName(part.value_or(QString())); !shown.isEmpty())
            parts << shown;
    }
    return parts.join(QLatin1Char(' '));
}

QString personFullName(const UserSearchEntity &person)
{
    return personFullName(person.firstName, person.lastName);
}

QString ContactRequestRules::displayName(const UserSearchEntity &hit)
{
    const QString full = personFullName(hit);
    if (!full.isEmpty())
        return full;
    if (hit.username)
        return QLatin1Char('@') + *hit.username;
    return hit.email;
}

std::optional<Json> ContactRequestRules::pendingRequest(const QList<Json> &sent,
                                                        const QString &userId)
{
    for (const Json &record : sent) {
        if (!record.is_object() || stringAt(record, "receiverId") != userId)
            continue;
        if (stringAt(record, "status").value_or(QStringLiteral("PENDING")) == u"PENDING")
            return record;
    }
    return std::nullopt;
}

std::optional<QDateTime> ContactRequestRules::startOf(const Json &record)
{
    for (const char *key : {"createdAt", "updatedAt"}) {
        // A "createdAt" that is present but does not parse also falls through to "updatedAt".
        if (const std::optional<QString> text = stringAt(record, key)) {
            if (const std::optional<IsoDateTime> at = IsoDateTime::parse(*text))
                return at->toQDateTime();
        }
    }
    return std::nullopt;
}

// After 10740 s (2 h 59 min) the division gives 2, below 3, so the answer is no; at 10800 s it
// gives 3 and sending is allowed. A start in the future gives no. A record without a readable
// start does not block, since its cooldown could never be seen to end.
bool ContactRequestRules::maySend(const std::optional<Json> &pending, const QDateTime &now)
{
    if (!pending)
        return true;
    const std::optional<QDateTime> start = startOf(*pending);
    if (!start)
        return true;
    // Whole hours elapsed, truncated.
    return start->secsTo(now) / 3600 >= kCooldownSecs / 3600;
}

std::optional<QDateTime> ContactRequestRules::resendAt(const std::optional<Json> &pending)
{
    if (!pending)
        return std::nullopt;
    const std::optional<QDateTime> start = startOf(*pending);
    if (!start)
        return std::nullopt;
    return start->addSecs(kCooldownSecs);
}

QString ContactRequestRules::cooldownText(const std::optional<QDateTime> &resendAt,
                                          const QDateTime &now)
{
    if (!resendAt)
        return {};
    const qint64 remainingMs = now.msecsTo(*resendAt);
    // With 7500000 ms left, minutes is 125, hours is 2 and m is 5. With less than a full minute
    // left the text is already empty.
    const qint64 minutes = remainingMs / 60000;
    if (minutes <= 0)
        return {};
    const qint64 hours = remainingMs / 3600000;
    const qint64 m = minutes % 60;
    if (hours >= 1)
        return QStringLiteral("Следующий запрос через %1ч %2мин").arg(hours).arg(m);
    return QStringLiteral("Следующий запрос через %1мин").arg(m);
}

QString ContactRequestRules::statusText(const QString &status, const AppLocalizations &texts)
{
    if (status == u"PENDING")
        return texts.contactRequestStatusPending();
    if (status == u"ACCEPTED")
        return texts.contactRequestStatusAccepted();
    if (status == u"REJECTED")
        return texts.contactRequestStatusRejected();
    return status;
}

// "PENDING" and unknown statuses share the neutral tone.
ContactRequestRules::Tone ContactRequestRules::statusTone(const QString &status)
{
    if (status == u"ACCEPTED")
        return Tone::Accepted;
    if (status == u"REJECTED")
        return Tone::Rejected;
    return Tone::Secondary;
}

} // namespace orvel
