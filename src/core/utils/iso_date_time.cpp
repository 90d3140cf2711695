#include "iso_date_time.h"
#include "iso_utc_text.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace orvel {

namespace {

constexpr qint64 kMicrosPerDay = 86400LL * 1000000LL;
// Readable instants stay about 280,000 years either side of 1970, well inside what qint64
// microseconds hold even after a zone offset is added.
constexpr qint64 kMaxDays = 102'000'000;
constexpr qint64 kMaxInstant = kMaxDays * kMicrosPerDay;
constexpr qint64 kMaxMicros = kMaxInstant + kMicrosPerDay;

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// 1970-01-01 by its day number: QDate(1970, 1, 1) works it out anew every time, and this is
// used for every time a cache holds.
constexpr QDate kEpochDate = QDate::fromJulianDay(2440588);

// Micros since the epoch of a wall-clock time in UTC.
qint64 utcMicros(const QDate &date, int hour, int minute, int second, qint64 fracMicros)
{
    const qint64 days = kEpochDate.daysTo(date);
    return days * kMicrosPerDay + ((hour * 60LL + minute) * 60LL + second) * 1000000LL
           + fracMicros;
}

// `value` as `width` decimal digits at `p`; returns the end.
char *putDigits(char *p, qint64 value, int width)
{
    for (int i = width - 1; i >= 0; --i, value /= 10)
        p[i] = char('0' + value % 10);
    return p + width;
}

// "-MM-DDTHH:MM:SS.mmm" after the year, three more digits when the microseconds need them.
char *putAfterYear(char *p, qint64 month, qint64 day, qint64 secsInDay, qint64 micros)
{
    *p++ = '-';
    p = putDigits(p, month, 2);
    *p++ = '-';
    p = putDigits(p, day, 2);
    *p++ = 'T';
    p = putDigits(p, secsInDay / 3600, 2);
    *p++ = ':';
    p = putDigits(p, secsInDay / 60 % 60, 2);
    *p++ = ':';
    p = putDigits(p, secsInDay % 60, 2);
    *p++ = '.';
    p = putDigits(p, micros / 1000, 3);
    if (micros % 1000 != 0)
        p = putDigits(p, micros % 1000, 3);
    return p;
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
    // [0-9], not \d: \d would also take other scripts' digits, which toInt() cannot read.
    static const QRegularExpression re(QStringLiteral(
        "^([+-]?[0-9]{4,6})-?([0-9]{2})-?([0-9]{2})"
        "(?:[T ]([0-9]{2})(?::?([0-9]{2})(?::?([0-9]{2})(?:[.,]([0-9]+))?)?)?"
        "(?:([zZ])|([+-])([0-9]{2})(?::?([0-9]{2}))?)?)?$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;

    // ISO years count a year 0; QDate does not.
    const int isoYear = m.capturedView(1).toInt();
    const QDate date(isoYear <= 0 ? isoYear - 1 : isoYear, m.capturedView(2).toInt(),
                     m.capturedView(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    // Six-digit years reach past what microseconds since the epoch can hold; the instant
    // itself is checked below, once the zone is applied, so what is written reads back.
    const qint64 days = kEpochDate.daysTo(date);
    if (days < -kMaxDays - 1 || days > kMaxDays + 1)
        return std::nullopt;
    const int hour = m.capturedView(4).isEmpty() ? 0 : m.capturedView(4).toInt();
    const int minute = m.capturedView(5).isEmpty() ? 0 : m.capturedView(5).toInt();
    const int second = m.capturedView(6).isEmpty() ? 0 : m.capturedView(6).toInt();
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    qint64 fracMicros = 0;
    const QStringView fraction = m.capturedView(7);
    for (qsizetype i = 0; i < 6; ++i)
        fracMicros = fracMicros * 10 + (i < fraction.size() ? fraction[i].unicode() - '0' : 0);

    const bool hasZone = !m.capturedView(8).isEmpty() || !m.capturedView(9).isEmpty();
    if (hasZone) {
        qint64 micros = utcMicros(date, hour, minute, second, fracMicros);
        if (!m.capturedView(9).isEmpty()) {
            const int offHours = m.capturedView(10).toInt();
            const int offMinutes = m.capturedView(11).isEmpty() ? 0 : m.capturedView(11).toInt();
            if (offHours > 23 || offMinutes > 59)
                return std::nullopt;
            const qint64 offset = (offHours * 60LL + offMinutes) * 60LL * 1000000LL;
            micros += (m.capturedView(9) == u"+") ? -offset : offset;
        }
        if (micros < -kMaxInstant || micros > kMaxInstant)
            return std::nullopt;
        return fromMicrosSinceEpoch(micros, true);
    }
    // Local wall-clock time: let the machine's zone decide the instant.
    const QDateTime local(date, QTime(hour, minute, second, int(fracMicros / 1000)),
                          Qt::LocalTime);
    qint64 micros = local.toMSecsSinceEpoch() * 1000 + fracMicros % 1000;
    if (!local.isValid()) {
        // A time the clocks skip when summer time starts: read it with the offset from before
        // the change (02:30 becomes 03:30), as wall clocks would, instead of refusing it.
        const qint64 wallMicros = utcMicros(date, hour, minute, second, fracMicros);
        const QDateTime before = QDateTime::fromMSecsSinceEpoch(
            floorDiv(wallMicros, 1000) - 86'400'000, Qt::LocalTime);
        micros = wallMicros - qint64(before.offsetFromUtc()) * 1000000LL;
    }
    if (micros < -kMaxInstant || micros > kMaxInstant)
        return std::nullopt;
    return fromMicrosSinceEpoch(micros, false);
}

std::optional<IsoDateTime> IsoDateTime::parseUtf8(std::string_view text)
{
    // "YYYY-MM-DDTHH:MM:SS[.f+]Z" with ASCII digits and a year from 0001; anything else takes
    // the general path. Same checks and arithmetic as parse().
    const auto digit = [&](size_t i) { return unsigned(text[i]) - unsigned('0') <= 9; };
    const auto number = [&](size_t from, size_t count) {
        int v = 0;
        for (size_t i = from; i < from + count; ++i)
            v = v * 10 + (text[i] - '0');
        return v;
    };
    bool canonical = text.size() >= 20 && text.back() == 'Z' && text[4] == '-' &&
                     text[7] == '-' && text[10] == 'T' && text[13] == ':' && text[16] == ':';
    for (const size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        canonical = canonical && digit(i);
    size_t end = 19;
    if (canonical && text.size() > 20) {
        canonical = text[19] == '.' && text.size() > 21;
        for (end = 20; canonical && end < text.size() - 1; ++end)
            canonical = digit(end);
    }
    const int year = canonical ? number(0, 4) : 0;
    if (!canonical || year == 0)
        return parse(QString::fromUtf8(text.data(), qsizetype(text.size())));

    const QDate date(year, number(5, 2), number(8, 2));
    if (!date.isValid())
        return std::nullopt;
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    qint64 fracMicros = 0;
    for (size_t i = 0; i < 6; ++i)
        fracMicros = fracMicros * 10 + (20 + i < text.size() - 1 ? text[20 + i] - '0' : 0);
    return fromMicrosSinceEpoch(utcMicros(date, hour, minute, second, fracMicros), true);
}

QString IsoDateTime::toIsoString() const
{
    if (m_utc) {
        char text[32];
        if (const size_t length = utcIsoText(*this, text))
            return QString::fromLatin1(text, qsizetype(length));
    }
    // Clamped so a value built from an arbitrary count cannot overflow below.
    qint64 wallMicros = qBound(-kMaxMicros, m_micros, kMaxMicros);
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
    // Formatted by hand: this runs for every time of every message a cache writes.
    char buf[40];
    char *p = buf;
    if (year >= 0 && year <= 9999) {
        p = putDigits(p, year, 4);
    } else {
        *p++ = year < 0 ? '-' : '+';
        p = putDigits(p, qAbs(year), 6);
    }
    p = putAfterYear(p, date.month(), date.day(), secs, micros);
    if (m_utc)
        *p++ = 'Z';
    return QString::fromLatin1(buf, p - buf);
}

size_t utcIsoText(const IsoDateTime &time, char *out)
{
    if (!time.isUtc())
        return 0;
    const qint64 micros = time.microsSinceEpoch();
    qint64 days = micros / kMicrosPerDay;
    qint64 inDay = micros % kMicrosPerDay;
    if (inDay < 0) {
        inDay += kMicrosPerDay;
        --days;
    }
    // Days since 1970-01-01 to the civil date (proleptic Gregorian).
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const qint64 day = doy - (153 * mp + 2) / 5 + 1;
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 1 || year > 9999)
        return 0;
    char *p = putDigits(out, year, 4);
    p = putAfterYear(p, month, day, inDay / 1'000'000, inDay % 1'000'000);
    *p++ = 'Z';
    return size_t(p - out);
}

} // namespace orvel
