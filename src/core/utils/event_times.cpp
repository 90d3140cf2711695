/*
 * Turns event times into UTC text for the service and local text for display. Parsed text becomes
 * an IsoDateTime whose UTC flag is switched while the instant stays the same; the flag decides how
 * it is written. Text that does not parse is passed through or reported as nothing, depending on
 * the function.
 */
#include "event_times.h"

#include "core/utils/clock.h"
#include "core/utils/iso_date_time.h"

namespace orvel::event_times {

namespace {

bool endsWithZ(const QString &text)
{
    return text.endsWith(u'Z');
}

} // namespace

QString boundForService(const QString &text)
{
    if (endsWithZ(text))
        return text;
    return utcIfParseable(text).value_or(text);
}

std::optional<QString> utcIfParseable(const QString &text)
{
    const std::optional<IsoDateTime> parsed = IsoDateTime::parse(text);
    if (!parsed)
        return std::nullopt;
    return parsed->toUtc().toIsoString();
}

std::optional<QString> localIfParseable(const QString &text)
{
    const std::optional<IsoDateTime> parsed = IsoDateTime::parse(text);
    if (!parsed)
        return std::nullopt;
    return parsed->toLocal().toIsoString();
}

QString startOfTodayUtc(const Clock &clock)
{
    // Midnight is taken on the local date and then converted: at UTC+3 it is 21:00Z of the
    // previous day.
    const QDateTime midnight(clock.nowLocal().date(), QTime(0, 0), Qt::LocalTime);
    return IsoDateTime::fromQDateTime(midnight.toUTC()).toIsoString();
}

QString thirtyDaysFromNowUtc(const Clock &clock)
{
    constexpr qint64 kThirtyDaysMs = 2592000LL * 1000;
    return IsoDateTime::fromMsSinceEpoch(clock.nowMs() + kThirtyDaysMs, true).toIsoString();
}

StartTime eventStart(const QString &text)
{
    if (text.isEmpty() || endsWithZ(text))
        return {text, text};
    const std::optional<IsoDateTime> parsed = IsoDateTime::parse(text);
    if (!parsed)
        return {text, text};
    // On a machine at UTC+3, "2024-05-01T10:00+02:00" is sent as 08:00Z and shown as "11:00".
    const QTime local = parsed->toLocal().toQDateTime().toLocalTime().time();
    return {parsed->toUtc().toIsoString(), local.toString(QStringLiteral("HH:mm"))};
}

} // namespace orvel::event_times
