#pragma once

#include <QString>
#include <optional>

namespace orvel {

class Clock;

// Times of calendar events as the assistant's tools and the calendar's voice assistant pass
// them between the model, which speaks local time, and the service, which stores UTC.
namespace event_times {

// A range bound for the service: a text ending in "Z" unchanged; any other ISO-8601 date or
// date-time as that instant in UTC (no zone: local time); anything unparseable unchanged.
QString boundForService(const QString &text);
// The instant in UTC when the text parses ("Z" included), else nothing.
std::optional<QString> utcIfParseable(const QString &text);
// A time of the service's answer in local time without a zone, when it parses.
std::optional<QString> localIfParseable(const QString &text);
// The start of the current local day and the time 30 days from now, in UTC.
QString startOfTodayUtc(const Clock &clock);
QString thirtyDaysFromNowUtc(const Clock &clock);

// An event start as sent and the time shown with it.
struct StartTime
{
    QString startAt;
    QString displayTime;
};
// Empty, ending in "Z" or unparseable: both the text unchanged. Otherwise the instant in UTC
// and "HH:MM" of that instant in local time, which is what the user meant for a time without
// zone and what the user's clock shows for a time with an offset.
StartTime eventStart(const QString &text);

} // namespace event_times
} // namespace orvel
