/*
 * Stateless helpers that turn optional profile fields into the text the screens show. Absent and
 * empty names are treated alike, and the full name and the initials fall back to the e-mail. A
 * stored birth date is parsed and then formatted, with the stored text itself as the fallback.
 */
#include "profile_format.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

namespace orvel::profile_format {

namespace {

bool filled(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

} // namespace

QString fullName(const UserEntity &user)
{
    QStringList parts;
    for (const auto &part : {user.firstName, user.middleName, user.lastName})
        if (filled(part))
            parts << *part;
    return parts.isEmpty() ? user.email : parts.join(u' ');
}

QString initials(const UserEntity &user)
{
    QString out;
    if (filled(user.firstName))
        out += user.firstName->left(1);
    if (filled(user.lastName))
        out += user.lastName->left(1);
    if (out.isEmpty())
        out = user.email.left(1);
    return out.toUpper();
}

std::optional<QDate> parseBirthDate(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QDate date = QDate::fromString(text, Qt::ISODate);
    // The ISO date parse can also accept a longer date-time text. Only a ten-character text such
    // as 2024-03-09 may end here, because a zone in a longer one can move the day.
    if (date.isValid() && text.size() == 10)
        return date;
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    // A time without a zone keeps its fields; a zoned one is read as its UTC moment.
    if (time.timeSpec() == Qt::LocalTime)
        return time.date();
    // For example, 2024-03-09T01:30:00+03:00 is 22:30 UTC on the day before, so the result is 8
    // March.
    return time.toUTC().date();
}

QString dayMonthYear(const QDate &date)
{
    return QStringLiteral("%1.%2.%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year());
}

std::optional<QString> birthDateShown(const std::optional<QString> &stored)
{
    if (!filled(stored))
        return std::nullopt;
    if (const std::optional<QDate> date = parseBirthDate(*stored))
        return dayMonthYear(*date);
    return *stored;
}

QString profileAddress(const QString &userId)
{
    return QStringLiteral("orvelid://user/") + userId;
}

QString trimmed(const std::optional<QString> &text)
{
    return text ? text->trimmed() : QString();
}

} // namespace orvel::profile_format
