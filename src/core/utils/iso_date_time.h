#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <optional>
#include <string_view>

namespace orvel {

// An instant with microsecond precision that remembers whether it was a UTC time or a
// local time of the machine's zone. Server times are kept as received for comparison.
class IsoDateTime
{
public:
    IsoDateTime() = default;

    static IsoDateTime fromMicrosSinceEpoch(qint64 micros, bool utc = true);
    static IsoDateTime fromMsSinceEpoch(qint64 ms, bool utc = true);
    // Takes the instant and the UTC/local flag of a QDateTime (any zone other than local
    // becomes UTC).
    static IsoDateTime fromQDateTime(const QDateTime &dt, int extraMicros = 0);

    // Any ISO-8601 date-time: date with optional dashes (4-6 digit year, optional sign),
    // optional 'T' or space and time (colons optional), fraction after '.' or ',' (beyond six
    // digits dropped), optional zone 'Z'/'z' or +hh[[:]mm]. With a zone the result is UTC,
    // without one it is local. nullopt when the text does not match, names no real date or
    // time, or lies beyond about 280,000 years from 1970.
    static std::optional<IsoDateTime> parse(const QString &text);
    // The same from UTF-8 text; the service's own form ("2024-05-01T10:30:00.123456Z") is read
    // without a detour through QString and the pattern.
    static std::optional<IsoDateTime> parseUtf8(std::string_view text);

    // "YYYY-MM-DDTHH:MM:SS.mmm" + three more digits only when microseconds are not 0,
    // + "Z" for UTC times.
    QString toIsoString() const;

    bool isValid() const { return m_valid; }
    bool isUtc() const { return m_utc; }
    qint64 microsSinceEpoch() const { return m_micros; }
    qint64 msSinceEpoch() const;
    QDateTime toQDateTime() const;
    IsoDateTime toUtc() const { return fromMicrosSinceEpoch(m_micros, true); }
    IsoDateTime toLocal() const { return fromMicrosSinceEpoch(m_micros, false); }

    // Equal when both the instant and the UTC/local flag agree.
    bool operator==(const IsoDateTime &other) const = default;
    // Orders by instant only.
    bool isBefore(const IsoDateTime &other) const { return m_micros < other.m_micros; }

private:
    qint64 m_micros = 0; // since the epoch, UTC
    bool m_utc = true;
    bool m_valid = false;
};

// Agrees with operator==: instant and UTC/local flag.
inline size_t qHash(const IsoDateTime &t, size_t seed = 0)
{
    return qHashMulti(seed, t.microsSinceEpoch(), t.isUtc(), t.isValid());
}

} // namespace orvel
