#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace orvel::voice_time {

// The time rules the screens' voice tools share.
// A non-empty text not ending in "Z" that parses as an ISO date-time (local when it has no
// offset) as the UTC text of its instant with milliseconds and "Z"; none otherwise.
std::optional<QString> toUtcText(const QString &text);
// Hour and minute of a parsed time in local time, "HH:mm"; none when it does not parse.
std::optional<QString> localClock(const QString &text);
// A parsed instant as a local ISO text without a zone; none when it does not parse.
std::optional<QString> toLocalText(const QString &text);
// The offset of local time from UTC as "UTC+5", "UTC-3" or "UTC+0" (whole hours, toward zero).
QString zoneText(const QDateTime &local);

} // namespace orvel::voice_time
