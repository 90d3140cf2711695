#pragma once

#include "l10n/l10n_tables.h"

#include <QStringView>

namespace orvel::l10n {

// The CLDR plural category of an integer count for a language code; codes without rules (and
// unknown ones) give Other for every count. Only the integer rules are needed: counts are
// whole numbers.
PluralCategory pluralCategory(QStringView localeName, qint64 count);

// Which of the given forms (a bit per PluralCategory) a count takes: zero for 0 and one for 1
// when given, two for 2 when given, else by the category, falling back to few or other.
PluralCategory choosePluralForm(QStringView localeName, qint64 count, unsigned givenForms);

} // namespace orvel::l10n
