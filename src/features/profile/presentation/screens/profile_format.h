#pragma once

#include "features/profile/domain/user_entity.h"

#include <QDate>
#include <QString>
#include <optional>

namespace orvel {

// How the own profile's fields are shown; the same on the profile and the editing screen.
namespace profile_format {

// The present, non-empty first, middle and last names joined by spaces; the e-mail when none.
QString fullName(const UserEntity &user);
// First letters of the first and last name in upper case; else the e-mail's first letter.
QString initials(const UserEntity &user);
// An ISO-8601 date or date-time: the date as written, a zoned time's UTC date; none when the
// text is empty or does not parse.
std::optional<QDate> parseBirthDate(const QString &text);
// "DD.MM.YYYY" (the year as a plain number).
QString dayMonthYear(const QDate &date);
// What the profile screen shows for a stored birth date: the date, or the text as stored when
// it does not parse; none when absent or empty.
std::optional<QString> birthDateShown(const std::optional<QString> &stored);
// The profile address in the QR code and the share text.
QString profileAddress(const QString &userId);
// The text with leading and trailing blanks removed.
QString trimmed(const std::optional<QString> &text);

} // namespace profile_format

} // namespace orvel
