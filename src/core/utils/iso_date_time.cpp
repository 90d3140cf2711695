#include "iso_date_time.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace orvel {

namespace {

constexpr qint64 kMicrosPerDay = 86400LL * 1000000LL;

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Micros since the epoch of a wall-clock time in UTC.
qint64 utcMicros(const QDate &date, int hour, int minute, int second, qint64 fracMicros)
{
    const qint64 days = QDate(1970, 1, 1).daysTo(date);
    return days * kMicrosPerDay + ((hour * 60LL + minute) * 60LL + second) * 1000000LL
           + fracMicros;
}

} // namespace

IsoDateTime IsoDateTime::fromMicrosSinceEpoch(qint64 micros, bool utc)
{
    IsoDateTime t;
    t.m_micros = micros;
    t.m_utc = utc;
    t.m_valid = true;
    return t;
}

IsoDateTime IsoDateTime::fromMsSinceEpoch(qint64 ms, bool utc)
{
    return fromMicrosSinceEpoch(ms * 1000, utc);
}

IsoDateTime IsoDateTime::fromQDateTime(const QDateTime &dt, int extraMicros)
{
    return fromMicrosSinceEpoch(dt.toMSecsSinceEpoch() * 1000 + extraMicros,
                                dt.timeSpec() != Qt::LocalTime);
}

qint64 IsoDateTime::msSinceEpoch() const
{
    return floorDiv(m_micros, 1000);
}

QDateTime IsoDateTime::toQDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch(), m_utc ? Qt::UTC : Qt::LocalTime);
}

std::optional<IsoDateTime> IsoDateTime::parse(const QString &text)
{
    static const QRegularExpression re(QStringLiteral(
        "^([+-]?\\d{4,6})-?(\\d{2})-?(\\d{2})"
        "(?:[Tt ](\\d{2})(?::?(\\d{2})(?::?(\\d{2})(?:[.,](\\d+))?)?)?"
        "(?:([zZ])|([+-])(\\d{2})(?::?(\\d{2}))?)?)?$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;

    // ISO years count a year 0; QDate does not.
    const int isoYear = m.captured(1).toInt();
    const QDate date(isoYear <= 0 ? isoYear - 1 : isoYear, m.captured(2).toInt(),
                     m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    QString fraction = m.captured(7).left(6);
    while (fraction.size() < 6)
        fraction.append(u'0');
    const qint64 fracMicros = fraction.toLongLong();

    const bool hasZone = !m.captured(8).isEmpty() || !m.captured(9).isEmpty();
    if (hasZone) {
        qint64 micros = utcMicros(date, hour, minute, second, fracMicros);
        if (!m.captured(9).isEmpty()) {
            const int offHours = m.captured(10).toInt();
            const int offMinutes = m.captured(11).isEmpty() ? 0 : m.captured(11).toInt();
            if (offMinutes > 59)
                return std::nullopt;
            const qint64 offset = (offHours * 60LL + offMinutes) * 60LL * 1000000LL;
            micros += (m.captured(9) == u"+") ? -offset : offset;
        }
        return fromMicrosSinceEpoch(micros, true);
    }
    // Local wall-clock time: let the machine's zone decide the instant.
    const QDateTime local(date, QTime(hour, minute, second, int(fracMicros / 1000)),
                          Qt::LocalTime);
    return fromMicrosSinceEpoch(local.toMSecsSinceEpoch() * 1000 + fracMicros % 1000, false);
}

QString IsoDateTime::toIsoString() const
{
    qint64 wallMicros = m_micros;
    if (!m_utc) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(msSinceEpoch(), Qt::LocalTime);
        wallMicros += qint64(local.offsetFromUtc()) * 1000000LL;
    }
    const qint64 days = floorDiv(wallMicros, kMicrosPerDay);
    const qint64 inDay = wallMicros - days * kMicrosPerDay;
    const QDate date = QDate(1970, 1, 1).addDays(days);
    const qint64 secs = inDay / 1000000LL;
    const int micros = int(inDay % 1000000LL);

    const int year = date.year() < 0 ? date.year() + 1 : date.year();
    QString out;
    if (year >= 0 && year <= 9999) {
        out = QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
    } else {
        out = (year < 0 ? u'-' : u'+')
              + QStringLiteral("%1").arg(qAbs(year), 6, 10, QLatin1Char('0'));
    }
    out += QStringLiteral("-%1-%2T%3:%4:%5.%6")
               .arg(date.month(), 2, 10, QLatin1Char('0'))
               .arg(date.day(), 2, 10, QLatin1Char('0'))
               .arg(int(secs / 3600), 2, 10, QLatin1Char('0'))
               .arg(int(secs / 60 % 60), 2, 10, QLatin1Char('0'))
               .arg(int(secs % 60), 2, 10, QLatin1Char('0'))
               .arg(micros / 1000, 3, 10, QLatin1Char('0'));
    if (micros % 1000 != 0)
        out += QStringLiteral("%1").arg(micros % 1000, 3, 10, QLatin1Char('0'));
    if (m_utc)
        out += u'Z';
    return out;
}

} // namespace orvel
