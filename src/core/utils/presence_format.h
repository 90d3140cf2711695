#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace orvel {

// Which "last seen" text a presence reads as, with its value.
struct LastSeenText
{
    enum class Kind { Online, JustNow, MinutesAgo, Today, Yesterday, OnDate, Recently };
    Kind kind = Kind::Recently;
    qint64 minutes = 0; // MinutesAgo
    QString value;      // "HH:mm" for Today and Yesterday, "dd.MM.yyyy" for OnDate
};

// The form for a presence seen from local time `now`: online wins over hidden; a shown time
// reads as just now (under 60 s, a clock ahead included), minutes (under an hour), today,
// yesterday or a date, all in local time.
LastSeenText lastSeenText(bool isOnline, bool hidden, const std::optional<QDateTime> &lastSeenAt,
                          const QDateTime &now);

// The presence text in the language of `texts` (AppLocalizations): `presence` has `isOnline`
// (optional bool), `hidden` and `lastSeenAt` (optional QDateTime).
template <typename Presence, typename Texts>
QString formatLastSeen(const Presence &presence, const Texts &texts, const QDateTime &now)
{
    const LastSeenText t =
        lastSeenText(presence.isOnline.value_or(false), presence.hidden, presence.lastSeenAt, now);
    switch (t.kind) {
    case LastSeenText::Kind::Online:
        return texts.presenceOnline();
    case LastSeenText::Kind::JustNow:
        return texts.presenceLastSeenJustNow();
    case LastSeenText::Kind::MinutesAgo:
        return texts.presenceLastSeenMinutesAgo(t.minutes);
    case LastSeenText::Kind::Today:
        return texts.presenceLastSeenToday(t.value);
    case LastSeenText::Kind::Yesterday:
        return texts.presenceLastSeenYesterday(t.value);
    case LastSeenText::Kind::OnDate:
        return texts.presenceLastSeenOnDate(t.value);
    case LastSeenText::Kind::Recently:
        break;
    }
    return texts.presenceLastSeenRecently();
}

} // namespace orvel
