#include "presence_format.h"

namespace orvel {

namespace {

QString twoDigits(int n)
{
    return QString::number(n).rightJustified(2, u'0');
}

} // namespace

LastSeenText lastSeenText(bool isOnline, bool hidden, const std::optional<QDateTime> &lastSeenAt,
                          const QDateTime &now)
{
    using Kind = LastSeenText::Kind;
    if (isOnline)
        return {Kind::Online, 0, {}};
    if (hidden || !lastSeenAt || !lastSeenAt->isValid())
        return {Kind::Recently, 0, {}};
    const QDateTime seen = lastSeenAt->toLocalTime();
    const QDateTime localNow = now.toLocalTime();
    const qint64 elapsedSeconds = seen.secsTo(localNow);
    if (elapsedSeconds < 60)
        return {Kind::JustNow, 0, {}};
    if (elapsedSeconds < 3600)
        return {Kind::MinutesAgo, elapsedSeconds / 60, {}};
    const QString time = twoDigits(seen.time().hour()) + u':' + twoDigits(seen.time().minute());
    if (seen.date() == localNow.date())
        return {Kind::Today, 0, time};
    // The day of now minus 86,400 s, not the calendar's previous day: the two differ only
    // around a change of daylight saving time, where this is what users have seen so far.
    if (seen.date() == localNow.addSecs(-86400).date())
        return {Kind::Yesterday, 0, time};
    const QDate d = seen.date();
    return {Kind::OnDate, 0,
            twoDigits(d.day()) + u'.' + twoDigits(d.month()) + u'.' + QString::number(d.year())};
}

} // namespace orvel
