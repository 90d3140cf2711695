/*
 * Converts time texts between UTC and local time. Both directions go through parse(), and a text
 * that does not parse comes back as no value instead of an error, so the caller decides what to do
 * with it.
 */
#include "voice_time.h"

#include <cstdlib>

namespace orvel {

namespace voice_time {

namespace {

std::optional<QDateTime> parse(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid())
        return std::nullopt;
    return t;
}

} // namespace

std::optional<QString> toUtcText(const QString &text)
{
    // A text already marked as UTC gives the same empty answer as one that fails to parse, so the
    // result alone does not tell the two apart.
    if (text.endsWith(u'Z'))
        return std::nullopt;
    const std::optional<QDateTime> t = parse(text);
    if (!t)
        return std::nullopt;
    return t->toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

std::optional<QString> localClock(const QString &text)
{
    const std::optional<QDateTime> t = parse(text);
    if (!t)
        return std::nullopt;
    return t->toLocalTime().toString(QStringLiteral("HH:mm"));
}

std::optional<QString> toLocalText(const QString &text)
{
    const std::optional<QDateTime> t = parse(text);
    if (!t)
        return std::nullopt;
    return t->toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QString zoneText(const QDateTime &local)
{
    // Integer division drops the minutes: 19800 seconds (5 h 30 min) gives "UTC+5", and -12600
    // gives "UTC-3".
    const int hours = local.offsetFromUtc() / 3600;
    return QStringLiteral("UTC") + (hours < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        + QString::number(std::abs(hours));
}

} // namespace voice_time

} // namespace orvel
