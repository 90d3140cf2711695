#pragma once

#include <QDateTime>
#include <QString>

namespace orvel {

// Durations and dates of the calls section. The unit letters are the same in every language.

// History card and detail pill: "45с", "5м 07с", "2ч 05м"; seconds beyond the hour form drop.
QString formatCallDuration(qint64 seconds);
// A recording's length: "0м 45с", "1ч 05м" (no seconds-only form).
QString formatRecordingLength(qint64 seconds);
// Whole minutes of a meeting: "0 мин".
QString formatMeetingMinutes(qint64 seconds);

// The history card's date line: today and yesterday by elapsed whole days and the day of
// the month, else "dd.MM.yyyy, HH:mm". Both times in local time.
QString callDateLine(const QDateTime &startedAt, const QDateTime &now);
// The detail page's date line: today and yesterday by calendar date.
QString detailDateLine(const QDateTime &startedAt, const QDateTime &now);
// A summary card's date: "d.MM HH:mm".
QString summaryCardDate(const QDateTime &at);

// The title of a meeting summary in the current language.
QString meetingSummaryTitle();

} // namespace orvel
